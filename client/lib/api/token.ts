// The bearer token: in memory and in local storage, with its issue time, and the one silent
// refresh that concurrent callers share.
import { APP_EVENTS, emitAppEvent } from '../events/app-events';
import {
  clearAuthToken,
  clearAuthTokenIssuedAt,
  getAuthToken,
  setAuthToken,
  setAuthTokenIssuedAt,
} from '../storage/keys';
import { clearMirroredAuthToken, mirrorAuthToken } from './host-commands';
import { REFRESH_TIMEOUT_MS, timedFetch } from './timeout';

const REFRESH_THRESHOLD_MS = 604_800_000;

let memoryToken: string | null = getAuthToken();

export const getRefreshThreshold = () => REFRESH_THRESHOLD_MS;

export function getToken(): string | null {
  return memoryToken ?? getAuthToken();
}

export function setToken(token: string): void {
  memoryToken = token;
  setAuthToken(token);
  setAuthTokenIssuedAt(Date.now());
  emitAppEvent(APP_EVENTS.authTokenSet);
  void mirrorAuthToken(token);
}

export function clearToken(): void {
  memoryToken = null;
  clearAuthToken();
  clearAuthTokenIssuedAt();
  emitAppEvent(APP_EVENTS.authTokenCleared);
  void clearMirroredAuthToken();
}

export type RefreshOutcome = 'refreshed' | 'confirmed-invalid' | 'unconfirmed';

let runningRefresh: Promise<RefreshOutcome> | null = null;

async function refreshOnce(baseURL: string): Promise<RefreshOutcome> {
  const token = getToken();
  if (!token) return 'unconfirmed';
  try {
    const response = await timedFetch(`${baseURL}/refresh`, REFRESH_TIMEOUT_MS, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json', Authorization: `Bearer ${token}` },
    });
    if (response.ok) {
      const body = (await response.json().catch(() => ({}))) as { token?: unknown };
      if (typeof body?.token === 'string' && body.token) {
        setToken(body.token);
        return 'refreshed';
      }
      return 'unconfirmed';
    }
    if (response.status === 401) {
      clearToken();
      return 'confirmed-invalid';
    }
    console.warn(`Silent token refresh got non-auth failure status ${response.status}; keeping existing token`);
    return 'unconfirmed';
  } catch (error) {
    console.warn('Silent token refresh failed:', error);
    return 'unconfirmed';
  }
}

/** At most one refresh runs at a time; callers during a running refresh share its outcome. */
export function refreshTokenSilently(baseURL: string): Promise<RefreshOutcome> {
  if (!runningRefresh) {
    runningRefresh = refreshOnce(baseURL).finally(() => {
      runningRefresh = null;
    });
  }
  return runningRefresh;
}
