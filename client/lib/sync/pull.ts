// The pull half of a sync run: the shell only awaits the network; each page goes to the core,
// which settles it with its window in one transaction. The run's state is plain JSON that the
// core hands out and checks when it comes back.
import type { CoreClient } from '../core';
import type { StoreRefusal } from '../core/operations';
import { getStoredActiveStoreId, readJson, STORAGE_KEYS, writeJson } from '../storage/keys';

export interface PullRun {
  id: string;
  storeId: string | null;
}

export interface PullResult {
  pulled: number;
  updatedTables: string[];
  refusal?: StoreRefusal;
}

/** The cloud call the pull needs, as the API client offers it. */
export type PullRequestFn = (
  body: unknown,
  manual?: boolean,
  setup?: boolean,
  runId?: string | null,
  storeId?: string | null,
) => Promise<unknown>;

export interface PullDeps {
  core: Pick<CoreClient, 'call'>;
  pullChanges: PullRequestFn;
  /** The crash log; a failed pull is recorded there before it is re-thrown. */
  logCrash?: (error: unknown, isFatal: boolean, context: Record<string, unknown>) => unknown;
  /** A run of its own when none is passed in. */
  resolveRun?: () => PullRun;
}

function ownRun(): PullRun {
  const id =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  return { id, storeId: getStoredActiveStoreId() };
}

function storedSkipCounts(): Record<string, number> {
  const stored = readJson<unknown>(STORAGE_KEYS.syncUniqueSkipCounts, {});
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return {};
  const counts: Record<string, number> = {};
  for (const [key, value] of Object.entries(stored)) if (Number.isInteger(value)) counts[key] = value as number;
  return counts;
}

/**
 * Fetches what changed on the server, page by page, into the local database. Throws on any
 * failure; the windows stored by the pages before it stay, so the next run resumes.
 */
export async function pullChanges(
  deps: PullDeps,
  manual = false,
  setup = false,
  onSetupCriticalReady?: (ready: boolean) => void,
  run?: PullRun,
): Promise<PullResult> {
  let signalled = false;
  const signal = (ready: boolean) => {
    if (signalled) return;
    signalled = true;
    onSetupCriticalReady?.(ready);
  };
  const current = run ?? (deps.resolveRun ?? ownRun)();
  try {
    const begun = await deps.core.call('beginPull', [current, storedSkipCounts()]);
    let state = begun.state;
    let request = begun.request;
    while (request) {
      const answer = await deps.pullChanges(request, manual, setup, current.id, current.storeId);
      const page = await deps.core.call('applyPullPage', [state, answer]);
      state = page.state;
      request = page.request;
      if (page.setupCriticalReady) signal(true);
    }
    const finished = await deps.core.call('finishPull', [state]);
    writeJson(STORAGE_KEYS.syncUniqueSkipCounts, finished.uniqueSkipCounts);
    signal(true);
    const result: PullResult = { pulled: finished.pulled, updatedTables: finished.updatedTables };
    if (finished.refusal) result.refusal = finished.refusal;
    return result;
  } catch (error) {
    console.error('Pull sync failed:', error);
    try {
      await deps.logCrash?.(error, false, { area: 'sync-pull' });
    } catch {
      // the crash log never turns a failed pull into another failure
    }
    signal(false);
    throw error;
  }
}
