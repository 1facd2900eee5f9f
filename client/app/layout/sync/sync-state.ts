// The sync-status widget's rules: which state it shows, what it says, how often it syncs and
// what a store refusal advises.
import { formatDistance } from 'date-fns';

export type SyncStatus = 'online' | 'offline' | 'syncing' | 'error';
export type DisplayState = 'impersonating' | 'syncing' | 'offline' | 'error' | 'pending' | 'active' | 'unlinked';

export const SYNC_OVERDUE_MS = 1_800_000;
export const SYNC_WATCH_MS = 2_000;
export const PENDING_REFETCH_MS = 30_000;
export const INSTANT_SYNC_DELAY_MS = 2_000;
export const DEFAULT_AUTO_SYNC_MINUTES = 15;

export interface DisplayFacts {
  isImpersonating: boolean;
  isSyncInProgress: boolean;
  status: SyncStatus;
  pendingCount: number;
  isLinked: boolean;
}

export function displayStateOf(facts: DisplayFacts): DisplayState {
  if (facts.isImpersonating) return 'impersonating';
  if (facts.isSyncInProgress) return 'syncing';
  if (facts.status === 'offline') return 'offline';
  if (facts.status === 'error') return 'error';
  if (facts.pendingCount > 0) return 'pending';
  return facts.isLinked ? 'active' : 'unlinked';
}

/** What a recorded sync outcome says about the widget (the fields it reads). */
export interface RecordedOutcome {
  at: string;
  success: boolean;
  error?: string | null;
}

/**
 * The widget after a run it learns of from the recorded outcome (another widget's, a flow's, or
 * one from before this widget was mounted): a failure shows until a run succeeds. Offline and
 * syncing keep their state; null when the outcome changes nothing.
 */
export function statusAfterOutcome(
  outcome: RecordedOutcome | null,
  status: SyncStatus,
): { status: SyncStatus; errorMessage: string | null } | null {
  if (!outcome || status === 'offline' || status === 'syncing') return null;
  if (outcome.success) return status === 'error' ? { status: 'online', errorMessage: null } : null;
  return { status: 'error', errorMessage: outcome.error || null };
}

/** "about 2 hours" → "2 hours"; "less than a minute" → "1 min". */
export function relativeTime(iso: string, now: number = Date.now()): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return 'a while';
  const text = formatDistance(date, new Date(now)).replace(/^about /, '');
  return text === 'less than a minute' ? '1 min' : text;
}

export function isOverdue(lastSync: string | null, now: number): boolean {
  if (!lastSync) return false;
  const time = new Date(lastSync).getTime();
  return Number.isFinite(time) && now - time > SYNC_OVERDUE_MS;
}

const plural = (n: number) => (n > 1 ? 's' : '');

export function labelOf(state: DisplayState, isLinked: boolean): string {
  switch (state) {
    case 'impersonating':
      return 'Sync Disabled';
    case 'syncing':
      return 'Syncing...';
    case 'offline':
      return 'Offline';
    case 'error':
      return 'Sync Error';
    case 'pending':
      return isLinked ? 'Pending Sync' : 'Not Backed Up';
    case 'active':
      return 'Cloud Active';
    case 'unlinked':
      return 'Not Linked';
  }
}

export interface TooltipFacts {
  isLinked: boolean;
  pendingCount: number;
  errorMessage: string | null;
  lastSync: string | null;
}

export function tooltipOf(state: DisplayState, facts: TooltipFacts): string {
  switch (state) {
    case 'impersonating':
      return "Sync is disabled during an impersonated session. Support access is read-only; nothing is pushed to or pulled from this store's cloud data.";
    case 'syncing':
      return 'Syncing your changes to the cloud...';
    case 'offline':
      return 'Offline mode. Changes are saved locally.';
    case 'error':
      return facts.errorMessage || 'Sync failed. Please try again.';
    case 'pending': {
      const n = facts.pendingCount;
      if (facts.isLinked) {
        const since = facts.lastSync ? `${relativeTime(facts.lastSync)} ago` : 'a while';
        return `${n} local change${plural(n)} pending sync since ${since}.`;
      }
      return `This till is not linked to the cloud, so ${n} local change${n > 1 ? 's are' : ' is'} not backed up. Re-link it in Settings > Data with the owner's login or a re-link code from the owner (Settings > Security > Sessions & Devices).`;
    }
    case 'active':
      return 'Your data is securely backed up to the Tavimor cloud.';
    case 'unlinked':
      return 'Connect your cloud account to enable backups.';
  }
}

export function lastSyncedLine(lastSync: string | null): string {
  return lastSync ? `Last synced ${relativeTime(lastSync)} ago` : 'Last synced never';
}

/**
 * The store's `auto_sync_interval` in minutes. It arrives through sync from other devices, so
 * anything but 0 or a whole number of minutes from 1 reads as the default: a negative or
 * fractional value must never become a near-zero timer.
 */
export function autoSyncMinutes(value: unknown): number {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof number !== 'number' || !Number.isInteger(number)) return DEFAULT_AUTO_SYNC_MINUTES;
  if (number === 0) return 0;
  return number >= 1 ? number : DEFAULT_AUTO_SYNC_MINUTES;
}

export function autoSyncEnabled(value: unknown): boolean {
  return value === 1 || value === '1' || value === true;
}

/** Whether a change notification counts towards the instant sync. */
export function changeCounts(tables: readonly string[], hasUserFeedback: () => Promise<boolean>): Promise<boolean> {
  const relevant = tables.filter((table) => table !== 'audit_logs');
  if (relevant.length === 0) return Promise.resolve(false);
  if (relevant.every((table) => table === 'feedback')) return hasUserFeedback().catch(() => false);
  return Promise.resolve(true);
}

export interface StoreRefusal {
  storeId: string;
  accessibleStores: Array<{ id: string; name: string }>;
  storeDeleted: boolean;
  reassignedStore: { id: string; name: string } | null;
}

/** The run's refusal when it is a store refusal (the other refusals are plain words). */
export function storeRefusalOf(refusal: unknown): StoreRefusal | null {
  if (typeof refusal !== 'object' || refusal === null) return null;
  const value = refusal as Partial<StoreRefusal>;
  if (typeof value.storeId !== 'string' || !Array.isArray(value.accessibleStores)) return null;
  const stores = value.accessibleStores
    .filter((store): store is { id: string; name: string } => typeof store?.id === 'string')
    .map((store) => ({ id: store.id, name: typeof store.name === 'string' ? store.name : '' }));
  const reassigned = value.reassignedStore;
  return {
    storeId: value.storeId,
    accessibleStores: stores,
    storeDeleted: value.storeDeleted === true,
    reassignedStore:
      reassigned && typeof reassigned.id === 'string' ? { id: reassigned.id, name: typeof reassigned.name === 'string' ? reassigned.name : '' } : null,
  };
}

export interface RefusalAdvice {
  advice: string;
  /** A store the user may switch to from the toast. */
  switchTo: { id: string; name: string } | null;
}

export function refusalAdvice(refusal: StoreRefusal, userBoundToStore: boolean): RefusalAdvice {
  const stores = refusal.accessibleStores;
  if (stores.length === 0) return { advice: 'Ask the store owner to restore your access to keep syncing.', switchTo: null };
  if (userBoundToStore) {
    if (refusal.reassignedStore) {
      return { advice: `Sign out and sign in again to move this till to ${refusal.reassignedStore.name || 'your new store'}.`, switchTo: null };
    }
    return { advice: 'Ask the store owner which store this till should use.', switchTo: null };
  }
  if (refusal.storeDeleted) return { advice: 'This store was deleted. Check the store menu for the store this device now uses.', switchTo: null };
  if (stores.length > 1) return { advice: 'Pick another store from the store menu to keep syncing.', switchTo: null };
  const only = stores[0]!;
  return { advice: `Switch to ${only.name || 'your other store'} to keep syncing.`, switchTo: only };
}

export function switchActionLabel(store: { name: string }): string {
  return store.name ? `Switch to ${store.name}` : 'Switch to store';
}

// The last refused store announced by a toast, shared by every mounted widget.
let announcedRefusedStore: string | null = null;

/** Whether this refusal gets a toast: always for a manual run, once per refused store otherwise. */
export function shouldAnnounceRefusal(storeId: string, manual: boolean): boolean {
  const announce = manual || storeId !== announcedRefusedStore;
  announcedRefusedStore = storeId;
  return announce;
}

export function clearRefusalMemory(): void {
  announcedRefusedStore = null;
}
