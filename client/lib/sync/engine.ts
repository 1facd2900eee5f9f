// The sync engine as the page runs it: the run of run.ts over the page's core, the cloud
// client, the query cache, toasts and local storage, installed as the page's sync runner.
import type { QueryClient } from '@tanstack/react-query';
import { apiClient } from '../api/client';
import { getToken } from '../api/token';
import type { CoreClient } from '../core';
import { isOstra } from '../core/mode';
import { logCrash } from '../crash';
import { getQueryScope, invalidateTables } from '../query';
import { getStoredActiveStoreId, hasStoredLastSyncTime, readKey, STORAGE_KEYS, writeKey } from '../storage/keys';
import { installSyncRunner, type SyncRunner } from '../store/sync';
import { ALWAYS_WRITER, type WriterTab } from '../writer-lock';
import { refreshPendingCount, warnToast, type Notify } from './conflicts';
import { checkSyncHealth } from './integrity';
import { pullChanges } from './pull';
import { pushChanges, type PushApi } from './push';
import { createSyncEngine, type SyncEngine, type SyncRunIdentity, type SyncRunParts } from './run';

/** The cloud calls a run makes. */
export type SyncApi = PushApi &
  Pick<typeof apiClient, 'pullChanges' | 'getProfile' | 'getSystemConfig' | 'getSyncCounts'>;

export interface SyncEngineDeps {
  core: CoreClient;
  queryClient: QueryClient;
  api?: SyncApi;
  notify?: Notify;
  isOnline?: () => boolean;
  /** The pause between push batches. */
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
}

function newRunId(): string {
  return typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** A run passed in is used as is; otherwise a new id for the active store. */
export function resolveSyncRun(run?: SyncRunIdentity): SyncRunIdentity {
  if (run) return run;
  return { id: newRunId(), storeId: getQueryScope().storeId ?? getStoredActiveStoreId() };
}

const browserOnline = () => globalThis.navigator?.onLine ?? true;

export const WRITER_ROLE_WAIT_MS = 5_000;

/**
 * A browser tab learns whether it is the writer shortly after start; a run asked for before
 * then (the store provider's, at page open) waits for the answer rather than being refused.
 */
export async function writerRoleSettled(writer: WriterTab, waitMs = WRITER_ROLE_WAIT_MS): Promise<void> {
  const deadline = Date.now() + waitMs;
  while (writer.readOnlyReason() === 'waiting' && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
}

export function buildSyncRunParts(deps: SyncEngineDeps): SyncRunParts {
  const { core, queryClient } = deps;
  const api = deps.api ?? apiClient;
  const notify = deps.notify ?? warnToast;
  const isOnline = deps.isOnline ?? browserOnline;
  const writer = core.writer ?? ALWAYS_WRITER;
  const isWriterTab = () => writer.isWriterTab();
  const crash = (error: unknown, context: Record<string, unknown>) => logCrash(error, false, context);

  return {
    resolveRun: async () => resolveSyncRun(),
    push: (manual, setup, run) => pushChanges({ core, api, notify, sleep: deps.sleep }, { manual, setup, run }),
    async pull(manual, setup, run, onSetupCriticalReady) {
      const pulled = await pullChanges(
        {
          core,
          pullChanges: (...args) => api.pullChanges(...args),
          logCrash: (error, _fatal, context) => crash(error, context),
          invalidateTables: (tables) => invalidateTables(queryClient, tables),
        },
        manual,
        setup,
        onSetupCriticalReady,
        run,
      );
      return {
        pulled: pulled.pulled,
        updatedTables: pulled.updatedTables,
        staleTables: pulled.staleTables,
        refusal: pulled.refusal ?? null,
      };
    },
    isImpersonating: () => readKey(STORAGE_KEYS.impersonatedUser) !== null,
    // The desktop page is the only writer there is.
    isReadOnlyTab: () => !isOstra() && !isWriterTab(),
    isWriterTab,
    hasCloudToken: () => getToken() !== null,
    isOnline,
    fetchSuggestions: () => api.getSystemConfig('global_suggestions'),
    async pruneSyncedAuditLogs() {
      const pruned = await core.call('pruneSyncedAuditLogs', [{ marker: readKey(STORAGE_KEYS.lastAuditLogPrune) }]);
      if (pruned.marker) writeKey(STORAGE_KEYS.lastAuditLogPrune, pruned.marker);
      return pruned.deleted;
    },
    invalidateTables: (tables) => invalidateTables(queryClient, tables),
    refreshPendingCount: () => refreshPendingCount(queryClient),
    queueBreakdown: () => core.call('getSyncQueueBreakdown', []),
    logCrash: crash,
    async followReassignedStore(refusal) {
      // Only a signed-in user can follow; without one the cloud is not asked.
      if (readKey(STORAGE_KEYS.user) === null) return null;
      const profile = await api.getProfile();
      return core.call('followReassignedStore', [refusal, profile]);
    },
    async takePullWindows() {
      const { storeId } = resolveSyncRun();
      const removed = await core.call('clearPullWindows', [storeId]);
      return {
        async restoreIfNoneLeft() {
          // The core puts them back only into a store that has no windows at all.
          await core.call('restorePullWindows', [storeId, removed]);
        },
      };
    },
    canonicaliseReason: (text) => core.call('canonicaliseReason', [text]),
    now: deps.now,
  };
}

/** Builds the engine and makes it the page's sync runner; answers the engine. */
export function startSyncEngine(deps: SyncEngineDeps): SyncEngine {
  const parts = buildSyncRunParts(deps);
  const engine = createSyncEngine(parts);
  const api = deps.api ?? apiClient;
  const now = deps.now ?? Date.now;
  const runner: SyncRunner = {
    async sync({ manual = false, setup = false, onSetupCriticalReady } = {}) {
      await writerRoleSettled(deps.core.writer ?? ALWAYS_WRITER);
      return engine.sync(manual, setup, onSetupCriticalReady);
    },
    isSyncRunning: () => engine.isSyncing(),
    checkSyncHealth: () =>
      checkSyncHealth({
        core: deps.core,
        getCounts: () => api.getSyncCounts(),
        forceFullResync: () => engine.forceFullResync(),
        now,
        isOnline: parts.isOnline,
        isWriter: parts.isWriterTab,
        isImpersonating: parts.isImpersonating,
        hasToken: parts.hasCloudToken,
        hasSyncedBefore: hasStoredLastSyncTime,
        activeStoreId: () => resolveSyncRun().storeId,
      }),
  };
  installSyncRunner(runner);
  return engine;
}
