// The shell halves of the stock reconciliation and the daily sync health check: the network
// and the local-storage markers here, every count and repair in the core.
import type { CoreClient } from '../core';
import type { RepairSession, SyncHealthState } from '../core/operations';
import { readJson, readKey, removeKey, STORAGE_KEYS, writeJson, writeKey } from '../storage/keys';

export const SYNC_HEALTH_INTERVAL_MS = 86_400_000;
export const RECONCILE_SYNC_FAILED = 'Could not sync with the cloud before reconciling.';

interface SyncOutcome {
  success: boolean;
  error: string | null;
}

export interface ReconcileDeps {
  core: Pick<CoreClient, 'call'>;
  /** A manual sync run before the reconciliation. */
  sync: (options: { manual: true }) => Promise<SyncOutcome>;
  reconcile: (body: { batches: Array<{ id: string; quantity: number }> }) => Promise<unknown>;
}

/** Support only: lets the server add the movements that make the log explain the stored stock. */
export async function reconcileStockQuantities(deps: ReconcileDeps): Promise<{ reconciled: number; checked: number }> {
  const synced = await deps.sync({ manual: true });
  if (!synced.success) throw new Error(synced.error || RECONCILE_SYNC_FAILED);
  const batches = await deps.core.call('stockReconciliationBatches', []);
  if (batches.length === 0) return { reconciled: 0, checked: 0 };
  const answer = await deps.reconcile({ batches });
  return deps.core.call('applyStockReconciliation', [answer]);
}

export interface HealthDeps {
  core: Pick<CoreClient, 'call'>;
  getCounts: () => Promise<{ success?: unknown; counts?: unknown }>;
  forceFullResync: () => Promise<unknown>;
  now: () => number;
  isOnline: () => boolean;
  isWriter: () => boolean;
  isImpersonating: () => boolean;
  hasToken: () => boolean;
  hasSyncedBefore: () => boolean;
  activeStoreId: () => string | null;
  inspection?: () => RepairSession | null;
  logCrash?: (error: unknown, isFatal: boolean, context: Record<string, unknown>) => unknown;
}

function storedDeficitState(): SyncHealthState | null {
  const state = readJson<unknown>(STORAGE_KEYS.syncHealthDeficitState, null);
  if (state === null || typeof state !== 'object' || Array.isArray(state)) return null;
  const { gaps, nonImprovingCount } = state as Record<string, unknown>;
  if (gaps === null || typeof gaps !== 'object' || Array.isArray(gaps)) return null;
  const cleanGaps: Record<string, number> = {};
  for (const [table, gap] of Object.entries(gaps)) if (typeof gap === 'number' && Number.isFinite(gap)) cleanGaps[table] = gap;
  return { gaps: cleanGaps, nonImprovingCount: Number.isInteger(nonImprovingCount) ? (nonImprovingCount as number) : 0 };
}

/** Once a day: heals stock drift and forces a full re-download when the device is behind. */
export async function checkSyncHealth(deps: HealthDeps): Promise<void> {
  try {
    if (deps.isImpersonating() || !deps.isWriter() || !deps.isOnline() || !deps.hasToken() || !deps.hasSyncedBefore()) return;
    const last = Number(readKey(STORAGE_KEYS.lastSyncHealthCheck));
    if (Number.isFinite(last) && last > 0 && deps.now() - last < SYNC_HEALTH_INTERVAL_MS) return;
    if (!deps.activeStoreId()) return;
    const answer = await deps.getCounts();
    if (answer?.success !== true || answer.counts === null || typeof answer.counts !== 'object') return;
    writeKey(STORAGE_KEYS.lastSyncHealthCheck, String(deps.now()));
    await deps.core.call('healStockIntegrity', [deps.inspection?.() ?? null]);
    const assessed = await deps.core.call('assessSyncHealth', [answer.counts as Record<string, number>, storedDeficitState()]);
    if (!assessed.state) {
      removeKey(STORAGE_KEYS.syncHealthDeficitState);
      return;
    }
    writeJson(STORAGE_KEYS.syncHealthDeficitState, assessed.state);
    if (assessed.resync) await deps.forceFullResync();
  } catch (error) {
    console.error('Sync health check failed:', error);
    try {
      await deps.logCrash?.(error, false, { area: 'sync-health-check' });
    } catch {
      // a failing crash log changes nothing here
    }
  }
}
