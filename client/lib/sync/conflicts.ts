// What the shell does around refused edits and the queue: conflict toasts, the pending-count
// refresh, and the one-time re-queue of rows that never reached the queue.
import type { QueryClient } from '@tanstack/react-query';
import { toast } from 'sonner';
import type { CoreClient } from '../core';
import { readKey, STORAGE_KEYS, writeKey } from '../storage/keys';

export type Notify = (text: string) => void;

export const warnToast: Notify = (text) => {
  toast.warning(text);
};

/** Shows the core's notices about edits the server refused for good. */
export function showConflictNotices(notices: readonly string[], notify: Notify = warnToast): void {
  for (const notice of notices) notify(notice);
}

/** Refreshes every cached query that reads the sync queue (the pending count and its kin). */
export async function refreshPendingCount(queryClient: QueryClient): Promise<void> {
  try {
    await queryClient.invalidateQueries({
      predicate: (query) => {
        const tables = query.meta?.tables;
        return Array.isArray(tables) && tables.includes('_sync_queue');
      },
    });
  } catch (error) {
    console.error('Failed to refresh the pending sync count:', error);
  }
}

/**
 * Queues, once per device, the unsynced rows of the given tables that never reached the
 * queue; null when it has already run here.
 */
export async function requeueOrphanedRowsOnce(
  core: Pick<CoreClient, 'call'>,
  tables: readonly string[],
  now: () => number = Date.now,
): Promise<Record<string, number> | null> {
  if (readKey(STORAGE_KEYS.orphanRequeueMarker) !== null) return null;
  const counts = await core.call('requeueOrphanedRows', [tables]);
  writeKey(STORAGE_KEYS.orphanRequeueMarker, new Date(now()).toISOString());
  return counts;
}
