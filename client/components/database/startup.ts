// The start-up work that needs an open database. It runs once per core, however often the
// provider mounts (strict mode mounts it twice).
import type { CoreClient } from '../../lib/core';
import { attachCrashLogDatabase, flushPendingCrashes } from '../../lib/crash';
import { promoteDraftsAsWriter } from '../../lib/procurement/promote-drafts';
import { writerOf } from './writer';

export interface StartupTask {
  name: string;
  run: (core: CoreClient) => Promise<unknown>;
}

/**
 * Background work after the database opened: never awaited, each failure logged and ignored.
 * First the crash log gets the database and flushes the crashes recorded before it was open.
 * Then legacy draft purchase orders are promoted to pending. To come: once per device,
 * re-queueing unsynced rows of the store-scoped tables (requeueOrphanedRowsOnce with
 * STORE_SCOPED_TABLES).
 */
export const STARTUP_TASKS: StartupTask[] = [
  {
    name: 'flushPendingCrashes',
    run: async (core) => {
      attachCrashLogDatabase(core);
      await flushPendingCrashes(core);
    },
  },
  {
    // Sent at once and never awaited, so the first screens' calls queue behind one small write.
    name: 'promoteDraftPurchaseOrdersToPending',
    run: (core) => promoteDraftsAsWriter(core, writerOf(core)),
  },
];

const opened = new WeakMap<CoreClient, Promise<void>>();

function toError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return new Error((reason as { message: string }).message);
  }
  return new Error(String(reason));
}

function runBackgroundTasks(core: CoreClient, tasks: readonly StartupTask[]) {
  for (const task of tasks) {
    try {
      task.run(core).catch((error: unknown) => console.error(`[DB] Start-up task ${task.name} failed:`, error));
    } catch (error) {
      console.error(`[DB] Start-up task ${task.name} failed:`, error);
    }
  }
}

/** Opens the database once per core and starts the background tasks; rejects with the open error. */
export function openDatabaseOnce(core: CoreClient, tasks: readonly StartupTask[] = STARTUP_TASKS): Promise<void> {
  let started = opened.get(core);
  if (!started) {
    started = core.call('initDatabase', []).then(
      () => runBackgroundTasks(core, tasks),
      (reason: unknown) => {
        const error = toError(reason);
        console.error('[DB] Failed to initialize database:', reason);
        throw error;
      },
    );
    opened.set(core, started);
  }
  return started;
}
