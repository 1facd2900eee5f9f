// The one client of the cloud API: base address, bearer token with silent refresh, device
// headers, deadlines, the API log ring and the client-error log, and one method per endpoint.
import { APP_VERSION, BUILD_SHA } from '../constants/app';
import { addLogToBuffer } from '../crash/api-log';
import { reportClientError } from '../crash/client-error';
import { sanitizePayload } from '../crash/sanitize';
import { getAuthTokenIssuedAt, getStoredActiveStoreId, getStoredUser, readKey, removeKey, STORAGE_KEYS, writeKey } from '../storage/keys';
import { getDeviceId, getDeviceLabel } from './device';
import { apiErrorFrom, markUnrepeatable } from './errors';
import { honouredOverride } from './safe-address';
import { defaultBaseURL } from './served-address';
import { REQUEST_TIMEOUT_MS, SYNC_TIMEOUT_MS, timedFetch, withDeadline } from './timeout';
import { clearToken, getRefreshThreshold, getToken, refreshTokenSilently, setToken } from './token';
import type * as T from './types';

const QUIET_STATUSES = new Set([401, 410]);
const SYNC_PATHS = ['/app/sync/push', '/app/sync/pull'];
// Calls the cloud may safely receive twice: reads, sign-in, and push (idempotent per change).
const REPEATABLE_POSTS = ['/login', '/register', '/app/sync/push', '/app/sync/pull'];
const CLIENT_ERROR_PATH = '/logs/client-error';

let baseURL = honouredOverride(readKey(STORAGE_KEYS.apiUrl), 'cloud address') ?? defaultBaseURL();

export function getBaseURL(): string {
  return baseURL;
}

/** An empty value removes the override; an unsafe one is ignored with a warning. */
export function setBaseURL(url: string): void {
  if (!url) {
    removeKey(STORAGE_KEYS.apiUrl);
    baseURL = defaultBaseURL();
    return;
  }
  if (!honouredOverride(url, 'cloud address')) return;
  writeKey(STORAGE_KEYS.apiUrl, url);
  baseURL = url;
}


/** The device headers; `storeId` wins over the device's stored active store. */
export function deviceHeaders(storeId?: string | null): Record<string, string> {
  const headers: Record<string, string> = {};
  const store = storeId || getStoredActiveStoreId();
  if (store) headers['X-Store-Id'] = store;
  headers['X-Device-Id'] = getDeviceId();
  headers['X-Device-Label'] = getDeviceLabel();
  headers['X-App-Version'] = APP_VERSION;
  headers['X-Build-Sha'] = BUILD_SHA;
  const user = getStoredUser();
  if (user?.id) headers['X-Acting-User-Id'] = user.id;
  return headers;
}

function isOnline(): boolean {
  return globalThis.navigator?.onLine ?? true;
}

function timeoutFor(path: string): number {
  return SYNC_PATHS.some((sync) => path.startsWith(sync)) ? SYNC_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
}

function isRepeatable(method: string, path: string): boolean {
  return method === 'GET' || REPEATABLE_POSTS.some((safe) => path === safe || path.startsWith(`${safe}?`));
}

function bodyPayload(body: BodyInit | null | undefined): unknown {
  return typeof body === 'string' ? body : body ?? null;
}

function excerpt(text: string): string {
  return JSON.stringify(text);
}

function nonJsonError(url: string, response: Response, text: string | null, parseError: unknown): Error {
  const contentType = response.headers.get('content-type') || 'unknown';
  const name = parseError instanceof Error ? parseError.name : 'Error';
  const facts =
    text === null
      ? 'body unreadable'
      : `${new TextEncoder().encode(text).length} bytes, starts ${excerpt(text.slice(0, 120))}, ends ${excerpt(text.slice(-120))}`;
  return new Error(`Expected JSON from ${url} but got a non-JSON ${response.status} response (content-type: ${contentType}, ${name}, ${facts})`);
}

function hasStatus(error: unknown): error is { status: number } {
  return error !== null && typeof error === 'object' && typeof (error as { status?: unknown }).status === 'number';
}

/**
 * Sends one call to the cloud; see the module comment for everything it takes care of. An answer
 * with `absentStatus` means the thing asked for is not there: it resolves to null, logged nowhere.
 */
export async function request<R = unknown>(path: string, init: RequestInit = {}, retry = false, absentStatus?: number): Promise<R> {
  const method = (init.method ?? 'GET').toUpperCase();
  if (!path.includes('/login') && !path.includes('/refresh')) {
    const issuedAt = getAuthTokenIssuedAt();
    if (issuedAt !== null && isOnline() && Date.now() - issuedAt > getRefreshThreshold()) await refreshTokenSilently(baseURL);
  }
  const url = baseURL + path;
  const token = getToken();
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  Object.assign(headers, init.headers as Record<string, string> | undefined);
  addLogToBuffer({ timestamp: new Date().toISOString(), type: 'request', method, url, payload: sanitizePayload(bodyPayload(init.body)) });

  const started = Date.now();
  const timeout = timeoutFor(path);
  try {
    const response = await timedFetch(url, timeout, { ...init, method, headers });
    if (!response.ok) {
      const status = response.status;
      if (status === absentStatus) return null as R;
      const body = await withDeadline(
        response.json().then((value: unknown) => (value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {})),
        timeout,
      ).catch(() => ({}) as Record<string, unknown>);
      const error = apiErrorFrom(status, body);
      const durationMs = Date.now() - started;
      const message = typeof body.message === 'string' && body.message ? body.message : `HTTP error! status: ${status}`;
      addLogToBuffer({ timestamp: new Date().toISOString(), type: 'error', method, url, status, durationMs, error: message, payload: sanitizePayload(body) });
      const line = `[API Error] ${method} ${url} - Status: ${status} - ${message}`;
      if (QUIET_STATUSES.has(status)) console.warn(line);
      else console.error(line);
      if (!QUIET_STATUSES.has(status) && !url.includes(CLIENT_ERROR_PATH)) {
        void reportClientError(method, url, status, typeof body.message === 'string' ? body.message : 'Request failed', { ...body, durationMs }, baseURL, token);
      }
      if (status === 401) {
        if (path.includes('/refresh') || retry) {
          clearToken();
        } else if (!path.includes('/login')) {
          // Wrong credentials at sign-in say nothing about the token this till already holds.
          // Sent before a refresh that has ended since: retried with its token, not refreshed
          // again, which would revoke the token the other calls were retried with.
          const current = getToken();
          if (token && current && current !== token) return await request<R>(path, init, true, absentStatus);
          const outcome = await refreshTokenSilently(baseURL);
          if (outcome === 'refreshed') return await request<R>(path, init, true, absentStatus);
        }
      }
      throw error;
    }
    let text: string | null = null;
    let parsed: unknown;
    try {
      text = await withDeadline(response.text(), timeout);
      parsed = JSON.parse(text);
    } catch (parseError) {
      if (parseError instanceof Error && parseError.name === 'CloudTimeoutError') throw parseError;
      throw nonJsonError(url, response, text, parseError);
    }
    addLogToBuffer({
      timestamp: new Date().toISOString(),
      type: 'response',
      method,
      url,
      status: response.status,
      durationMs: Date.now() - started,
      payload: sanitizePayload(parsed),
    });
    return parsed as R;
  } catch (error) {
    if (hasStatus(error)) {
      if (QUIET_STATUSES.has(error.status)) console.warn('API request refused:', error);
      else console.error('API request failed:', error);
      throw error;
    }
    const message = error instanceof Error ? error.message : String(error);
    const durationMs = Date.now() - started;
    addLogToBuffer({ timestamp: new Date().toISOString(), type: 'error', method, url, status: 0, durationMs, error: message, payload: null });
    if (!url.includes(CLIENT_ERROR_PATH)) void reportClientError(method, url, 0, message, { durationMs }, baseURL, token);
    console.error('API request failed:', error);
    throw isRepeatable(method, path) ? error : markUnrepeatable(error);
  }
}

const json = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });
const enc = encodeURIComponent;

function syncQuery(manual?: boolean, setup?: boolean): string {
  const params = new URLSearchParams();
  if (manual) params.set('manual', '1');
  if (setup) params.set('setup', '1');
  const query = params.toString();
  return query ? `?${query}` : '';
}

function syncInit(body: unknown, runId?: string | null, storeId?: string | null): RequestInit {
  const headers = deviceHeaders(storeId);
  if (runId) headers['X-Sync-Run-Id'] = runId;
  return { method: 'POST', headers, body: JSON.stringify(body) };
}

export const apiClient = {
  getBaseURL,
  setBaseURL,
  setToken,
  clearToken,
  request,

  login: (email: string, password: string) =>
    request<T.LoginAnswer>('/login', {
      ...json({ email, password, device_name: 'Client App', device_id: getDeviceId() }),
      headers: deviceHeaders(),
    }),
  register: (fields: T.RegisterFields) =>
    request<T.RegisterAnswer>('/register', { ...json({ ...fields, device_id: getDeviceId() }), headers: deviceHeaders() }),
  generateRelinkCode: (storeId: string) => request<T.RelinkCode>('/app/relink-code', json({ store_id: storeId })),
  consumeRelinkCode: (code: string) =>
    request<{ token: string }>('/app/relink-code/consume', { ...json({ code }), headers: deviceHeaders() }),
  getProfile: () => request<T.Profile>('/user'),
  updateProfile: (fields: T.ProfileFields) => request<unknown>('/profile/update', json(fields)),
  getSessions: () => request<T.CloudSession[]>('/sessions'),
  revokeSession: (id: string | number) => request<unknown>(`/sessions/${enc(String(id))}`, { method: 'DELETE' }),
  revokeAllSessions: () => request<unknown>('/sessions/revoke-all', { method: 'POST' }),
  consumeHandoffCode: (code: string) => request<T.LoginAnswer>('/auth/handoff/consume', json({ code })),

  pushChanges: (body: unknown, manual?: boolean, setup?: boolean, runId?: string | null, storeId?: string | null) =>
    request<T.SyncAnswer>(`/app/sync/push${syncQuery(manual, setup)}`, syncInit(body, runId, storeId)),
  pullChanges: (body: unknown, manual?: boolean, setup?: boolean, runId?: string | null, storeId?: string | null) =>
    request<T.SyncAnswer>(`/app/sync/pull${syncQuery(manual, setup)}`, syncInit(body, runId, storeId)),
  getSyncCounts: () => request<T.SyncCounts>('/app/sync/counts', { headers: deviceHeaders() }),
  getPeerSyncFreshness: () => request<T.PeerFreshness>('/app/sync/peer-freshness', { headers: deviceHeaders() }),
  reconcileStockQuantities: (body: { batches: Array<{ id: string; quantity: number }> }) =>
    request<T.ReconcileAnswer>('/app/sync/reconcile-quantities', { ...json(body), headers: deviceHeaders() }),

  // A key the cloud does not hold is absent (null), not a failure.
  getSystemConfig: async (key: string) => (await request<{ data: unknown } | null>(`/system-configs/${enc(key)}`, {}, false, 404))?.data ?? null,
  getBroadcasts: (storeId?: string | null) =>
    request<{ success: boolean; data: unknown[] }>('/announcements', storeId ? { headers: { 'X-Store-ID': storeId } } : {}),

  getStores: () => request<T.CloudStore[]>('/stores'),
  checkStoreSlug: (slug: string, ignoreId?: string | null) =>
    request<{ available: boolean; slug: string }>(`/stores/check-slug?slug=${enc(slug)}${ignoreId ? `&ignore_id=${enc(ignoreId)}` : ''}`),
  createStore: (fields: Record<string, unknown>) => request<T.CloudStore>('/stores', json(fields)),
  updateStore: (id: string, fields: Record<string, unknown>) =>
    request<unknown>(`/stores/${enc(id)}`, { method: 'PUT', body: JSON.stringify(fields) }),
  deleteStore: (id: string) => request<unknown>(`/stores/${enc(id)}`, { method: 'DELETE' }),
  getPaymentBanks: (storeId: string, country: string) =>
    request<{ banks: Array<{ code: string; name: string }> }>(`/stores/${enc(storeId)}/payment-banks?country=${enc(country)}`),
  resolvePaymentAccount: (storeId: string, fields: { account_number: string; bank_code: string; country: string }) =>
    request<{ account_name: string; verifiable: boolean }>(`/stores/${enc(storeId)}/payment-account/resolve`, json(fields)),
  createPaymentAccount: (
    storeId: string,
    fields: { account_number: string; bank_code: string; country: string; confirmed_unverifiable: boolean },
  ) => request<unknown>(`/stores/${enc(storeId)}/payment-account`, json(fields)),

  getFleetStats: () => request<{ stats: unknown; stores: unknown[] }>('/dashboard/stats'),
  getWidgetSnapshot: () => request<T.WidgetSnapshot>('/dashboard/widget-snapshot'),
  sendEndOfDaySummary: () => request<{ message: string }>('/dashboard/send-summary', { method: 'POST' }),
  getAccountManager: () => request<{ data: { name: string; email: string; phone: string } }>('/account-manager'),
  getNotifications: () => request<T.CloudNotification[]>('/alerts'),
  markNotificationRead: (id: string | number) => request<unknown>(`/alerts/${enc(String(id))}/read`, { method: 'POST' }),
  getOnlineOrders: () => request<{ orders: unknown[] }>('/app/online-orders'),
  fulfillOnlineOrder: (id: string | number) =>
    request<unknown>(`/app/online-orders/${enc(String(id))}/fulfill`, json({ status: 'fulfilled', payment_confirmed: true })),
  resetData: (type: string, password: string) => request<unknown>('/dashboard/reset', json({ type, password })),
  requestAccountDeletion: (fields: { reason: string; password: string }) => request<unknown>('/profile/request-deletion', json(fields)),
  cancelAccountDeletion: () => request<unknown>('/profile/cancel-deletion', { method: 'POST' }),
};

export type ApiClient = typeof apiClient;
