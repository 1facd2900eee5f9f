// The client's shared local-storage keys and their access functions. None of them throws:
// a page without storage (private mode, a locked-down browser) reads nulls and keeps working.

export const STORAGE_KEYS = {
  authToken: 'auth_token',
  authTokenIssuedAt: 'auth_token_issued_at',
  user: 'tavim_user',
  recentUsers: 'tavim_recent_users',
  activeStoreId: 'tavim_active_store_id',
  lastSyncTime: 'last_sync_time',
  suggestions: 'tavim_suggestions',
  apiUrl: 'tavim_api_url',
  posCart: 'pos-cart-storage',
  orphanRequeueMarker: 'tavim_orphan_requeue_v1',
  deviceId: 'tavim_device_id',
  impersonatedUser: 'tavim_impersonated_user',
  impersonatorReturnCode: 'impersonator_handoff_return_code',
  tillInspection: 'tavim_till_inspection',
  lastSyncOutcome: 'tavim_last_sync_outcome',
  pendingCrashes: 'tavimor_pending_crashes',
  crashReportDsn: 'tavim_crash_report_dsn',
  clearedLegacyV2: 'tavimor_cleared_legacy_v2',
  justRestored: 'tavim_just_restored',
  lastAuditLogPrune: 'tavim_last_audit_log_prune',
  lastSyncHealthCheck: 'tavim_last_sync_health_check',
  syncHealthDeficitState: 'tavim_sync_health_deficit_state',
  syncUniqueSkipCounts: 'tavim_sync_unique_skip_counts',
  syncDeliveredAges: 'tavim_sync_delivered_ages',
  loginLockout: 'tavim_login_lockout',
  tourCompleted: 'tavim_client_tour_completed',
  tourSnoozedUntil: 'tavim_client_tour_snoozed_until',
  widgetPromptDismissed: 'tavim_widget_prompt_dismissed',
  sidebarCollapsed: 'sidebar_collapsed',
  sidebarPeekEnabled: 'sidebar_peek_enabled',
  receiptPaperSize: 'receipt_paper_size',
  labelPrintLayout: 'label_print_layout',
  cameraScannerAllowed: 'camera_scanner_allowed',
  recentDownloads: 'tvr_recent_downloads',
  exportColumns: 'tvr_export_columns',
  chunkReloadGuard: 'chunk-error-reload-attempted',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readKey(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    const store = storage();
    if (!store) throw new Error('local storage is unavailable');
    store.setItem(key, value);
  } catch (error) {
    console.warn(`Failed to persist ${key}`, error);
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to undo: the key is as good as gone.
  }
}

export function readJson<T>(key: string, fallback: T): T {
  const text = readKey(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    console.warn(`Failed to parse ${key} from storage`);
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeKey(key, JSON.stringify(value));
}

export const getAuthToken = () => readKey(STORAGE_KEYS.authToken);
export const setAuthToken = (token: string) => writeKey(STORAGE_KEYS.authToken, token);
export const clearAuthToken = () => removeKey(STORAGE_KEYS.authToken);

export function getAuthTokenIssuedAt(): number | null {
  const text = readKey(STORAGE_KEYS.authTokenIssuedAt);
  if (text === null) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}
export const setAuthTokenIssuedAt = (millis: number) => writeKey(STORAGE_KEYS.authTokenIssuedAt, String(millis));
export const clearAuthTokenIssuedAt = () => removeKey(STORAGE_KEYS.authTokenIssuedAt);

export interface StoredUser {
  id: string;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  role: string;
  store_id: string | null;
}
export const getStoredUser = () => readJson<StoredUser | null>(STORAGE_KEYS.user, null);
export const setStoredUser = (user: StoredUser) => writeJson(STORAGE_KEYS.user, user);
export const clearStoredUser = () => removeKey(STORAGE_KEYS.user);

export function getRecentUsers(): StoredUser[] {
  const users = readJson<unknown>(STORAGE_KEYS.recentUsers, []);
  return Array.isArray(users) ? (users as StoredUser[]) : [];
}
export const setRecentUsers = (users: StoredUser[]) => writeJson(STORAGE_KEYS.recentUsers, users);
export const clearRecentUsers = () => removeKey(STORAGE_KEYS.recentUsers);

export const getStoredActiveStoreId = () => readKey(STORAGE_KEYS.activeStoreId);
export const setStoredActiveStoreId = (storeId: string) => writeKey(STORAGE_KEYS.activeStoreId, storeId);

/** The stored time, or null unless it is a valid date. */
export function getLastSyncTime(): string | null {
  const text = readKey(STORAGE_KEYS.lastSyncTime);
  if (text === null || Number.isNaN(new Date(text).getTime())) return null;
  return text;
}
export const setLastSyncTime = (iso: string) => writeKey(STORAGE_KEYS.lastSyncTime, iso);
export const clearLastSyncTime = () => removeKey(STORAGE_KEYS.lastSyncTime);
export const hasStoredLastSyncTime = () => readKey(STORAGE_KEYS.lastSyncTime) !== null;
