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
  /** Every table the pages changed, for the run's one refresh of cached reads at its end. */
  staleTables: string[];
  refusal?: StoreRefusal;
}

/**
 * Told that `stores` and `users` are complete. A promise it answers holds back the next
 * page's apply (not its download) until it settles, so a sign-in waiting on the core goes
 * ahead of the pages; never longer than `SETUP_READY_HOLD_MS`.
 */
export type SetupCriticalReadyFn = (ready: boolean) => unknown;

export const SETUP_READY_HOLD_MS = 3_000;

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
  /** Refreshes cached reads of the tables the applied pages changed, when the pull fails. */
  invalidateTables?: (tables: string[]) => Promise<void> | void;
  /** The wait behind `SETUP_READY_HOLD_MS`. */
  sleep?: (ms: number) => Promise<void>;
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as { then?: unknown } | null)?.then === 'function';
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
  onSetupCriticalReady?: SetupCriticalReadyFn,
  run?: PullRun,
): Promise<PullResult> {
  let signalled = false;
  const signal = (ready: boolean): unknown => {
    if (signalled) return undefined;
    signalled = true;
    return onSetupCriticalReady?.(ready);
  };
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const stale = new Set<string>();
  const current = run ?? (deps.resolveRun ?? ownRun)();
  try {
    const begun = await deps.core.call('beginPull', [current, storedSkipCounts()]);
    let state = begun.state;
    let request = begun.request;
    let hold: Promise<unknown> | null = null;
    while (request) {
      const answer = await deps.pullChanges(request, manual, setup, current.id, current.storeId);
      if (hold) {
        await hold;
        hold = null;
      }
      const page = await deps.core.call('applyPullPage', [state, answer]);
      state = page.state;
      request = page.request;
      for (const table of page.staleTables ?? []) stale.add(table);
      if (page.setupCriticalReady) {
        const waiting = signal(true);
        if (isThenable(waiting)) hold = Promise.race([Promise.resolve(waiting).catch(() => undefined), sleep(SETUP_READY_HOLD_MS)]);
      }
    }
    const finished = await deps.core.call('finishPull', [state]);
    writeJson(STORAGE_KEYS.syncUniqueSkipCounts, finished.uniqueSkipCounts);
    signal(true);
    const result: PullResult = { pulled: finished.pulled, updatedTables: finished.updatedTables, staleTables: [...stale] };
    if (finished.refusal) result.refusal = finished.refusal;
    return result;
  } catch (error) {
    // Pages already applied stay; what shows them is refreshed now rather than at a run's end.
    if (stale.size > 0) {
      try {
        await deps.invalidateTables?.([...stale]);
      } catch {
        // a failed refresh never hides the pull's own failure
      }
    }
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
