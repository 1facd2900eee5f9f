// The one sync run of a page: its refusals, push then pull, the follow-up work, and the outcome
// the sync widget and the device report read. Everything that touches the network, the core or
// the page comes in through `SyncRunParts`, so the order of the steps can be tested on its own.
import { APP_EVENTS, emitAppEvent } from '../events/app-events';
import { readKey, setLastSyncTime, STORAGE_KEYS, writeKey } from '../storage/keys';
import { SYNC_ALREADY_IN_PROGRESS, type StoreRefusal, type SyncResult } from '../store/sync';
import type { SetupCriticalReadyFn } from './pull';

export type { StoreRefusal };
/** A store refusal as the pull reads it, before the run learns where the user went. */
export type PulledStoreRefusal = Omit<StoreRefusal, 'reassignedStore'>;

export const SYNC_IN_PROGRESS_ERROR = SYNC_ALREADY_IN_PROGRESS;
export const SYNC_DISABLED_IMPERSONATION_MESSAGE = 'Sync disabled: impersonated session (read-only support access).';
export const READ_ONLY_TAB_MESSAGE = 'This tab is read-only. Switch to the tab where Tavimor is active to sync.';
export const UNAUTHENTICATED_MESSAGE = 'Unauthenticated. Please link your cloud account in settings.';
export const OFFLINE_MESSAGE = 'Offline. Will sync automatically when back online.';
export const STORE_REFUSED_MESSAGE = "Sync is paused: this device's store is no longer available to your account.";
const PUSH_BATCHES_FAILED_TAIL = 'batch(es) failed to push; will retry automatically';
/** A failure the device's database reported while it stored what the run exchanged. */
export const RECORDS_NOT_STORED_MESSAGE =
  'Some records could not be synced because this device could not store them. Sync will try them again automatically.';
const QUEUE_BREAKDOWN_ENTRIES = 20;

export interface SyncRunIdentity {
  id: string;
  storeId: string | null;
}

export interface SyncOutcome {
  at: string;
  success: boolean;
  pushed: number;
  pulled: number;
  reason: string | null;
  /** The failed run's sentence, which the sync widget shows until a run succeeds. */
  error?: string | null;
}

export interface SyncRunParts {
  resolveRun(): Promise<SyncRunIdentity>;
  push(
    manual: boolean,
    setup: boolean,
    run: SyncRunIdentity,
  ): Promise<{ pushed: number; failedBatches: number; unconfirmed?: number }>;
  pull(
    manual: boolean,
    setup: boolean,
    run: SyncRunIdentity,
    onSetupCriticalReady?: SetupCriticalReadyFn,
  ): Promise<{ pulled: number; updatedTables: string[]; staleTables?: string[]; refusal: PulledStoreRefusal | null }>;
  isImpersonating(): boolean;
  /** Browser mode in a tab that does not hold the writer role. */
  isReadOnlyTab(): boolean;
  isWriterTab(): boolean;
  hasCloudToken(): boolean;
  isOnline(): boolean;
  /** The cloud's "global_suggestions" system config. */
  fetchSuggestions(): Promise<unknown>;
  pruneSyncedAuditLogs(): Promise<unknown>;
  invalidateTables(tables: string[]): Promise<void>;
  refreshPendingCount(): Promise<void>;
  queueBreakdown(): Promise<unknown[]>;
  logCrash(error: unknown, context: Record<string, unknown>): Promise<void>;
  /** Moves the signed-in user to the store the cloud now gives them; the store, or null. */
  followReassignedStore(refusal: PulledStoreRefusal): Promise<{ id: string; name: string } | null>;
  /** Removes the run's store's pull windows; answers what to put back. */
  takePullWindows(): Promise<{ restoreIfNoneLeft(): Promise<void> }>;
  /** The core's canonical reason; the run awaits it before writing the outcome. */
  canonicaliseReason(text: string): string | Promise<string>;
  now?(): number;
}

export function pushBatchesFailedError(count: number): string {
  return `${count} ${PUSH_BATCHES_FAILED_TAIL}`;
}

export function isPushBatchesFailedError(text: unknown): boolean {
  return typeof text === 'string' && text.endsWith(PUSH_BATCHES_FAILED_TAIL);
}

/** The run's error when the cloud's answers left changes neither confirmed nor refused. */
export function pushNotConfirmedError(count: number): string {
  const changes = count === 1 ? '1 change' : `${count} changes`;
  return `The cloud did not confirm ${changes} from this till, so the push is not complete. They stay queued and will be sent again automatically.`;
}

const refusal = (error: string): SyncResult => ({ success: false, pushed: 0, pulled: 0, error, refusal: null });

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The sentence a failed run answers: the database's own text (a constraint and its column) is
 * for the crash log, never for the person at the till.
 */
export function runFailureMessage(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  if (code === 'DATABASE_ERROR') return RECORDS_NOT_STORED_MESSAGE;
  return messageOf(error);
}

/** The outcome reason of a failed run's error text, by the first rule that fits. */
export function outcomeReason(error: string, canonicalise: (text: string) => string): string {
  const lower = error.toLowerCase();
  if (lower.startsWith('offline') || lower.includes('network') || lower.includes('failed to fetch')) return 'network';
  if (lower.startsWith('unauthenticated')) return 'unauthenticated';
  if (lower.includes('batch(es) failed to push') || lower.startsWith('the cloud did not confirm')) return 'batches_failed';
  if (error === STORE_REFUSED_MESSAGE) return 'store_refused';
  return canonicalise(error);
}

const NOT_ATTEMPTS = new Set([SYNC_IN_PROGRESS_ERROR, SYNC_DISABLED_IMPERSONATION_MESSAGE, READ_ONLY_TAB_MESSAGE]);

export function recordSyncOutcome(
  result: SyncResult,
  canonicalise: (text: string) => string,
  now: () => number = Date.now,
): void {
  const error = result.error ?? '';
  if (!result.success && NOT_ATTEMPTS.has(error)) return;
  const outcome: SyncOutcome = {
    at: new Date(now()).toISOString(),
    success: result.success,
    pushed: result.pushed,
    pulled: result.pulled,
    reason: result.success ? null : outcomeReason(error, canonicalise),
    error: result.success ? null : error,
  };
  writeKey(STORAGE_KEYS.lastSyncOutcome, JSON.stringify(outcome));
}

export function readSyncOutcome(): SyncOutcome | null {
  const text = readKey(STORAGE_KEYS.lastSyncOutcome);
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<SyncOutcome> | null;
    if (!value || typeof value !== 'object' || typeof value.at !== 'string' || typeof value.success !== 'boolean') return null;
    return {
      at: value.at,
      success: value.success,
      pushed: typeof value.pushed === 'number' ? value.pushed : 0,
      pulled: typeof value.pulled === 'number' ? value.pulled : 0,
      reason: typeof value.reason === 'string' ? value.reason : null,
      error: typeof value.error === 'string' ? value.error : null,
    };
  } catch {
    return null;
  }
}

/** Rejects with the result's error text (or an empty text) unless the run succeeded. */
export async function failUnlessSucceeded(run: Promise<SyncResult>): Promise<SyncResult> {
  const result = await run;
  if (!result.success) throw new Error(result.error ?? '');
  return result;
}

export interface SyncEngine {
  sync(manual?: boolean, setup?: boolean, onSetupCriticalReady?: SetupCriticalReadyFn): Promise<SyncResult>;
  isSyncing(): boolean;
  forceFullResync(): Promise<SyncResult>;
}

export function createSyncEngine(parts: SyncRunParts): SyncEngine {
  const now = parts.now ?? Date.now;
  // One run per page: every caller goes through this mark.
  let running = false;

  async function storeSuggestions() {
    try {
      const value = await parts.fetchSuggestions().catch(() => null);
      if (value === null || value === undefined) return;
      if (typeof value === 'string') {
        JSON.parse(value);
        writeKey(STORAGE_KEYS.suggestions, value);
      } else if (typeof value === 'object') {
        writeKey(STORAGE_KEYS.suggestions, JSON.stringify(value));
      }
    } catch (error) {
      console.error('Failed to sync autocomplete suggestions:', error);
    }
  }

  async function refusedRound(pushed: number, pulled: number, refused: PulledStoreRefusal): Promise<SyncResult> {
    const reassignedStore = await parts.followReassignedStore(refused).catch(() => null);
    return {
      success: false,
      pushed,
      pulled,
      error: STORE_REFUSED_MESSAGE,
      refusal: { ...refused, reassignedStore },
    };
  }

  async function exchange(manual: boolean, setup: boolean, onSetupCriticalReady?: SetupCriticalReadyFn): Promise<SyncResult> {
    const run = await parts.resolveRun();
    const { pushed, failedBatches, unconfirmed = 0 } = await parts.push(manual, setup, run);
    const { pulled, updatedTables, staleTables = [], refusal: refused } = await parts.pull(manual, setup, run, onSetupCriticalReady);
    await storeSuggestions();
    if (!refused) setLastSyncTime(new Date(now()).toISOString());
    if (parts.isWriterTab()) {
      try {
        await parts.pruneSyncedAuditLogs();
      } catch (error) {
        console.error('Failed to prune local audit logs', error);
      }
    }
    // One refresh for the whole run: the tables that received rows, and those the pages changed
    // on the way (a batch's quantity after its movements arrived).
    const stale = [...new Set([...updatedTables, ...staleTables])];
    if (stale.length > 0) await parts.invalidateTables(stale);
    emitAppEvent(APP_EVENTS.syncCompleted, { updatedTables });
    if (refused) return refusedRound(pushed, pulled, refused);
    if (failedBatches > 0) return { success: false, pushed, pulled, error: pushBatchesFailedError(failedBatches), refusal: null };
    if (unconfirmed > 0) return { success: false, pushed, pulled, error: pushNotConfirmedError(unconfirmed), refusal: null };
    return { success: true, pushed, pulled, error: null, refusal: null };
  }

  async function run(manual: boolean, setup: boolean, onSetupCriticalReady?: SetupCriticalReadyFn): Promise<SyncResult> {
    if (running) return refusal(SYNC_IN_PROGRESS_ERROR);
    if (parts.isImpersonating()) return refusal(SYNC_DISABLED_IMPERSONATION_MESSAGE);
    if (parts.isReadOnlyTab()) return refusal(READ_ONLY_TAB_MESSAGE);
    if (!parts.hasCloudToken()) return refusal(UNAUTHENTICATED_MESSAGE);
    if (!parts.isOnline()) return refusal(OFFLINE_MESSAGE);
    running = true;
    try {
      return await exchange(manual, setup, onSetupCriticalReady);
    } catch (error) {
      console.error('Sync failed:', error);
      const breakdown = await parts.queueBreakdown().catch(() => []);
      await parts
        .logCrash(error, { area: 'sync-run', queueBreakdown: JSON.stringify(breakdown.slice(0, QUEUE_BREAKDOWN_ENTRIES)) })
        .catch(() => undefined);
      return refusal(runFailureMessage(error));
    } finally {
      try {
        await parts.refreshPendingCount();
      } catch (error) {
        console.error('Failed to refresh the pending sync count:', error);
      }
      running = false;
    }
  }

  async function sync(manual = false, setup = false, onSetupCriticalReady?: SetupCriticalReadyFn) {
    const result = await run(manual, setup, onSetupCriticalReady);
    try {
      // Resolved ahead, so the outcome record stays one synchronous write.
      const canonical = result.success ? '' : await Promise.resolve(parts.canonicaliseReason(result.error ?? '')).catch(() => 'other');
      recordSyncOutcome(result, () => canonical, now);
    } catch {
      // Storage failures never fail a run.
    }
    return result;
  }

  return {
    sync,
    isSyncing: () => running,
    async forceFullResync() {
      if (running) return refusal(SYNC_IN_PROGRESS_ERROR);
      const removed = await parts.takePullWindows();
      const result = await sync(true);
      // A run that failed before storing any window leaves the old ones in place.
      await removed.restoreIfNoneLeft();
      return result;
    },
  };
}
