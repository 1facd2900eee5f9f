// The cloud's client-error log: one post per failure, rate limited so a failure storm cannot
// flood the cloud or the network.
import { getDeviceId } from '../api/device';
import { timedFetch, REQUEST_TIMEOUT_MS } from '../api/timeout';
import { sanitizePayload } from './sanitize';

export const CLIENT_ERROR_PATH = '/logs/client-error';
const WINDOW_MS = 60_000;
const MAX_SENDS_PER_WINDOW = 5;

const recentSends: Array<{ key: string; at: number }> = [];

/** Forgets the sends of this page (tests). */
export function resetClientErrorLimits(): void {
  recentSends.length = 0;
}

function admit(key: string, now: number): boolean {
  while (recentSends.length > 0 && now - recentSends[0]!.at >= WINDOW_MS) recentSends.shift();
  if (recentSends.length >= MAX_SENDS_PER_WINDOW) return false;
  if (recentSends.some((send) => send.key === key)) return false;
  recentSends.push({ key, at: now });
  return true;
}

/** Posts one failure to the cloud's client-error log; never throws. */
export async function reportClientError(
  method: string,
  url: string,
  status: number | null | undefined,
  message: string,
  details: unknown,
  baseURL: string,
  token: string | null,
): Promise<void> {
  if (url.includes(CLIENT_ERROR_PATH)) return;
  if (!admit([method, url, status ?? 0, message].join(':'), Date.now())) return;
  try {
    const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    await timedFetch(`${baseURL}${CLIENT_ERROR_PATH}`, REQUEST_TIMEOUT_MS, {
      method: 'POST',
      headers,
      keepalive: true,
      body: JSON.stringify({ method, url, status: status ?? null, message, details: sanitizePayload(details), deviceId: getDeviceId() }),
    });
  } catch (error) {
    console.error('Failed to transmit error telemetry:', error);
  }
}
