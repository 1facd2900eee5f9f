// The run command tells the preview server which cloud the page should use (TAVIMOR_CLOUD_URL),
// and the server answers /cloud-config.js with it, so the page learns it at run time without
// anyone editing its storage. The shipped file of the same name, which names no address, is
// served when the setting is absent.
import type { Connect, Plugin } from 'vite';
import { isSafeOverrideAddress } from '../lib/api/safe-address';

export const SERVED_CONFIG_PATH = '/cloud-config.js';

/** The API address a setting names: an origin alone gets the fixed "/api/v1". Throws for an unsafe one. */
export function cloudApiAddress(setting: string): string {
  if (!isSafeOverrideAddress(setting)) {
    throw new Error(`TAVIMOR_CLOUD_URL must be an https:// address, or http:// on this machine (127.0.0.1, localhost or [::1]); got "${setting}".`);
  }
  const url = new URL(setting);
  const path = url.pathname.replace(/\/+$/, '');
  return `${url.origin}${path || '/api/v1'}`;
}

export function servedCloudAddress(setting = process.env.TAVIMOR_CLOUD_URL): Plugin {
  const address = setting ? cloudApiAddress(setting) : null;
  const answer: Connect.NextHandleFunction = (request, response, next) => {
    if (!address || request.url?.split('?')[0] !== SERVED_CONFIG_PATH) return next();
    response.setHeader('Content-Type', 'text/javascript; charset=utf-8');
    response.setHeader('Cache-Control', 'no-store');
    response.end(`globalThis.TAVIMOR_CLOUD_API_URL = ${JSON.stringify(address)};\n`);
  };
  return {
    name: 'served-cloud-address',
    configureServer: (server) => void server.middlewares.use(answer),
    configurePreviewServer: (server) => void server.middlewares.use(answer),
  };
}
