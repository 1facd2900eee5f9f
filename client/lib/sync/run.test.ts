import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APP_EVENTS, onAppEvent } from '../events/app-events';
import { STORAGE_KEYS } from '../storage/keys';
import {
  createSyncEngine,
  failUnlessSucceeded,
  isPushBatchesFailedError,
  OFFLINE_MESSAGE,
  outcomeReason,
  pushNotConfirmedError,
  RECORDS_NOT_STORED_MESSAGE,
  readSyncOutcome,
  READ_ONLY_TAB_MESSAGE,
  STORE_REFUSED_MESSAGE,
  SYNC_IN_PROGRESS_ERROR,
  type SyncRunParts,
} from './run';
import { mapStorage } from '../testing/map-storage';

const NOW = Date.parse('2026-12-16T10:00:00.000Z');
const canonicalise = (text: string) => (text.startsWith('SQLSTATE') ? 'server_error' : 'other');

/** A run whose parts record the order they were called in. */
function scriptedParts(overrides: Partial<SyncRunParts> = {}) {
  const calls: string[] = [];
  const parts: SyncRunParts = {
    resolveRun: async () => (calls.push('resolve'), { id: 'run-1', storeId: 'store-1' }),
    push: async () => (calls.push('push'), { pushed: 3, failedBatches: 0 }),
    pull: async () => (calls.push('pull'), { pulled: 2, updatedTables: ['products'], refusal: null }),
    isImpersonating: () => false,
    isReadOnlyTab: () => false,
    isWriterTab: () => true,
    hasCloudToken: () => true,
    isOnline: () => true,
    fetchSuggestions: async () => (calls.push('suggestions'), { drugs: ['a'] }),
    pruneSyncedAuditLogs: async () => (calls.push('prune'), 0),
    invalidateTables: async (tables) => void calls.push(`invalidate ${tables.join(',')}`),
    refreshPendingCount: async () => void calls.push('pending'),
    queueBreakdown: async () => [{ table_name: 'sales', operation: 'INSERT', count: 1 }],
    logCrash: async (_error, context) => void calls.push(`crash ${String(context.area)}`),
    followReassignedStore: async () => null,
    takePullWindows: async () => (calls.push('take windows'), { restoreIfNoneLeft: async () => void calls.push('restore windows') }),
    canonicaliseReason: canonicalise,
    now: () => NOW,
    ...overrides,
  };
  return { parts, calls };
}

beforeEach(() => {
  Object.defineProperty(globalThis, 'localStorage', { value: mapStorage(), configurable: true, writable: true });
});
afterEach(() => vi.restoreAllMocks());

describe('a sync run', () => {
  it('pushes, pulls, stores suggestions and the time, prunes, invalidates, announces, then refreshes the count', async () => {
    const { parts, calls } = scriptedParts();
    const completed: unknown[] = [];
    const stop = onAppEvent(APP_EVENTS.syncCompleted, (detail) => completed.push(detail));
    const result = await createSyncEngine(parts).sync();
    stop();
    expect(result).toEqual({ success: true, pushed: 3, pulled: 2, error: null, refusal: null });
    expect(calls).toEqual(['resolve', 'push', 'pull', 'suggestions', 'prune', 'invalidate products', 'pending']);
    expect(completed).toEqual([{ updatedTables: ['products'] }]);
    expect(localStorage.getItem(STORAGE_KEYS.suggestions)).toBe('{"drugs":["a"]}');
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).toBe('2026-12-16T10:00:00.000Z');
    expect(readSyncOutcome()).toEqual({ at: '2026-12-16T10:00:00.000Z', success: true, pushed: 3, pulled: 2, reason: null, error: null });
  });

  it('refreshes once at its end what the pages changed beside the tables that received rows', async () => {
    const { parts, calls } = scriptedParts({
      pull: async () => ({ pulled: 2, updatedTables: ['stock_movements', 'products'], staleTables: ['products', 'stock_batches'], refusal: null }),
    });
    await createSyncEngine(parts).sync();
    expect(calls.filter((call) => call.startsWith('invalidate'))).toEqual(['invalidate stock_movements,products,stock_batches']);
  });

  it.each([
    ['impersonation', { isImpersonating: () => true }, 'Sync disabled: impersonated session (read-only support access).', false],
    ['a read-only tab', { isReadOnlyTab: () => true }, READ_ONLY_TAB_MESSAGE, false],
    ['no cloud token', { hasCloudToken: () => false }, 'Unauthenticated. Please link your cloud account in settings.', true],
    ['offline', { isOnline: () => false }, OFFLINE_MESSAGE, true],
  ] as const)('refuses without any network call: %s', async (_name, override, error, recorded) => {
    const { parts, calls } = scriptedParts(override as Partial<SyncRunParts>);
    const result = await createSyncEngine(parts).sync(true);
    expect(result).toEqual({ success: false, pushed: 0, pulled: 0, error, refusal: null });
    expect(calls).toEqual([]);
    expect(readSyncOutcome()?.reason ?? null).toBe(recorded ? outcomeReason(error, canonicalise) : null);
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).toBeNull();
  });

  it('answers a second call during a run at once, and leaves the outcome to the first', async () => {
    let release: () => void = () => undefined;
    const { parts } = scriptedParts({
      push: () => new Promise((done) => (release = () => done({ pushed: 1, failedBatches: 0 }))),
    });
    const engine = createSyncEngine(parts);
    const first = engine.sync();
    await vi.waitFor(() => expect(engine.isSyncing()).toBe(true));
    expect(await engine.sync()).toMatchObject({ success: false, error: SYNC_IN_PROGRESS_ERROR });
    expect(await engine.forceFullResync()).toMatchObject({ success: false, error: SYNC_IN_PROGRESS_ERROR });
    expect(readSyncOutcome()).toBeNull();
    release();
    expect((await first).success).toBe(true);
    expect(engine.isSyncing()).toBe(false);
  });

  it('still pulls after failed batches, and fails with the batches sentence', async () => {
    const { parts, calls } = scriptedParts({ push: async () => ({ pushed: 4, failedBatches: 1 }) });
    const result = await createSyncEngine(parts).sync();
    expect(result).toEqual({
      success: false,
      pushed: 4,
      pulled: 2,
      error: '1 batch(es) failed to push; will retry automatically',
      refusal: null,
    });
    expect(calls).toContain('pull');
    expect(isPushBatchesFailedError(result.error)).toBe(true);
    expect(readSyncOutcome()?.reason).toBe('batches_failed');
  });

  it('fails when the cloud confirmed only part of the push, saying so in a sentence the widget keeps', async () => {
    const { parts, calls } = scriptedParts({ push: async () => ({ pushed: 1, failedBatches: 0, unconfirmed: 2 }) });
    const result = await createSyncEngine(parts).sync();
    expect(result).toEqual({ success: false, pushed: 1, pulled: 2, error: pushNotConfirmedError(2), refusal: null });
    expect(result.error).toBe(
      'The cloud did not confirm 2 changes from this till, so the push is not complete. They stay queued and will be sent again automatically.',
    );
    expect(calls).toContain('pull');
    expect(readSyncOutcome()).toMatchObject({ success: false, reason: 'batches_failed', error: result.error });
  });

  it("answers a finished sentence, never the database's own text, when storing what was exchanged fails", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const raw = Object.assign(new Error('NOT NULL constraint failed: held_transactions.items_json'), { code: 'DATABASE_ERROR' });
    const crashes: unknown[] = [];
    const { parts } = scriptedParts({
      pull: async () => {
        throw raw;
      },
      logCrash: async (error) => void crashes.push(error),
    });
    const result = await createSyncEngine(parts).sync();
    expect(result.error).toBe(RECORDS_NOT_STORED_MESSAGE);
    expect(crashes).toEqual([raw]);  // the crash log keeps what the database said
    expect(readSyncOutcome()?.error).toBe(RECORDS_NOT_STORED_MESSAGE);
  });

  it('ends a run that throws with the crash logged, the count refreshed and the mark cleared', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { parts, calls } = scriptedParts({
      push: async () => {
        throw new TypeError('Failed to fetch');
      },
    });
    const engine = createSyncEngine(parts);
    expect(await engine.sync()).toEqual({ success: false, pushed: 0, pulled: 0, error: 'Failed to fetch', refusal: null });
    expect(calls).toEqual(['resolve', 'crash sync-run', 'pending']);
    expect(readSyncOutcome()?.reason).toBe('network');
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).toBeNull();
    expect(engine.isSyncing()).toBe(false);
  });

  it('keeps the last sync time on a store refusal and answers where the user was moved', async () => {
    const refusal = { storeId: 's1', accessibleStores: [{ id: 's2', name: 'Branch' }], storeDeleted: false, reassignedStore: null };
    const { parts } = scriptedParts({
      pull: async () => ({ pulled: 0, updatedTables: [], refusal }),
      followReassignedStore: async () => ({ id: 's2', name: 'Branch' }),
    });
    const result = await createSyncEngine(parts).sync();
    expect(result).toEqual({
      success: false,
      pushed: 3,
      pulled: 0,
      error: STORE_REFUSED_MESSAGE,
      refusal: { ...refusal, reassignedStore: { id: 's2', name: 'Branch' } },
    });
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).toBeNull();
    expect(readSyncOutcome()?.reason).toBe('store_refused');
  });

  it('goes on when the suggestions cannot be read or stored', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    for (const fetchSuggestions of [async () => 'not json', async () => Promise.reject(new Error('down'))]) {
      const { parts } = scriptedParts({ fetchSuggestions });
      expect((await createSyncEngine(parts).sync()).success).toBe(true);
      expect(localStorage.getItem(STORAGE_KEYS.suggestions)).toBeNull();
    }
  });

  it('forces a full resync as a manual run between taking and restoring the pull windows', async () => {
    const seen: boolean[] = [];
    const { parts, calls } = scriptedParts({
      push: async (manual) => (seen.push(manual), { pushed: 0, failedBatches: 0 }),
    });
    await createSyncEngine(parts).forceFullResync();
    expect(seen).toEqual([true]);
    expect(calls[0]).toBe('take windows');
    expect(calls.at(-1)).toBe('restore windows');
  });
});

describe('outcome reasons', () => {
  it.each([
    ['Offline. Will sync automatically when back online.', 'network'],
    ['TypeError: Failed to fetch', 'network'],
    ['A NETWORK error occurred', 'network'],
    ['Load failed', 'other'],
    ['Unauthenticated. Please link your cloud account in settings.', 'unauthenticated'],
    ['2 batch(es) failed to push; will retry automatically', 'batches_failed'],
    [STORE_REFUSED_MESSAGE, 'store_refused'],
    ['SQLSTATE[23000]', 'server_error'],
  ])('%s → %s', (error, reason) => {
    expect(outcomeReason(error, canonicalise)).toBe(reason);
  });

  it('failUnlessSucceeded rejects with the error text, or an empty one', async () => {
    const failed = { success: false, pushed: 0, pulled: 0, error: 'down', refusal: null };
    await expect(failUnlessSucceeded(Promise.resolve(failed))).rejects.toThrow('down');
    await expect(failUnlessSucceeded(Promise.resolve({ ...failed, error: null }))).rejects.toThrow(/^$/);
  });
});
