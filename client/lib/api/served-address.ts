// The cloud address the server of this page names at run time: the run command serves
// /cloud-config.js, which sets it before the app's own scripts load, and the desktop host
// does the same with the address it admits. A page served without one uses the build's.
import { API_BASE_URL } from '../constants/app';
import { honouredOverride } from './safe-address';

/** The global /cloud-config.js sets. */
export const SERVED_ADDRESS_GLOBAL = 'TAVIMOR_CLOUD_API_URL';

/** The served address when it is a safe one, else the build's default. */
export function defaultBaseURL(): string {
  const served = (globalThis as Record<string, unknown>)[SERVED_ADDRESS_GLOBAL];
  return (typeof served === 'string' && honouredOverride(served, 'served cloud address')) || API_BASE_URL;
}
