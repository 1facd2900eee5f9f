// The build constants for the client, from the same JSON file the core's header is made from.
// Deployment addresses may be replaced at build time through environment settings.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { AppConstants } from '../lib/constants/shape';

interface ConstantsFile {
  APP_NAME: string;
  APP_VERSION: string;
  RECEIPT_FOOTER_DEFAULT: string;
  SUPPORT_EMAIL: string;
  SYSTEM_EMAIL: string;
  SYNC_NOISE: string[];
  defaults: { API_ORIGIN: string; WEB_APP_URL: string; STOREFRONT_HOST: string; DOWNLOAD_URL: string; DEFAULT_ADMIN_PIN: string };
}

function buildSha(): string {
  if (process.env.TAVIMOR_BUILD_SHA) return process.env.TAVIMOR_BUILD_SHA.slice(0, 8);
  try {
    return execFileSync('git', ['rev-parse', '--short=8', 'HEAD'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim() || 'local';
  } catch {
    return 'local';
  }
}

export function appConstants(env: NodeJS.ProcessEnv = process.env): AppConstants {
  const file = fileURLToPath(new URL('../../core/config/app_constants.json', import.meta.url));
  const source = JSON.parse(readFileSync(file, 'utf8')) as ConstantsFile;
  const apiOrigin = env.TAVIMOR_API_ORIGIN || source.defaults.API_ORIGIN;
  const webAppUrl = env.TAVIMOR_WEB_APP_URL || source.defaults.WEB_APP_URL;
  const storefrontHost = env.TAVIMOR_STOREFRONT_HOST || source.defaults.STOREFRONT_HOST;
  const downloadUrl = env.TAVIMOR_DOWNLOAD_URL || source.defaults.DOWNLOAD_URL;
  const defaultAdminPin = env.TAVIMOR_DEFAULT_ADMIN_PIN || source.defaults.DEFAULT_ADMIN_PIN;
  if (!/^\d{4}$/.test(defaultAdminPin)) throw new Error('TAVIMOR_DEFAULT_ADMIN_PIN must be four digits.');
  return {
    APP_NAME: source.APP_NAME,
    APP_VERSION: source.APP_VERSION,
    BUILD_SHA: buildSha(),
    API_BASE_URL: `${apiOrigin}/api/v1`,
    WEB_APP_URL: webAppUrl,
    GUIDES_URL: `${webAppUrl}/guides`,
    STOREFRONT_BASE_URL: `${storefrontHost}/store`,
    DOWNLOAD_URL: downloadUrl,
    UPDATER_JSON_URL: `${downloadUrl}/updater.json`,
    SUPPORT_EMAIL: source.SUPPORT_EMAIL,
    SYSTEM_EMAIL: source.SYSTEM_EMAIL,
    RECEIPT_FOOTER_DEFAULT: source.RECEIPT_FOOTER_DEFAULT,
    SYNC_NOISE: source.SYNC_NOISE,
    CRASH_REPORT_DSN: env.TAVIMOR_CRASH_REPORT_DSN ?? '',
    DEFAULT_ADMIN_PIN: defaultAdminPin,
    isDevelopment: false,
  };
}
