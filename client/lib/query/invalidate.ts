import type { Query, QueryClient } from '@tanstack/react-query';

/** True when a write to any of `tables` may have changed what the query read. */
export function readsAnyTable(query: Pick<Query, 'meta'>, tables: readonly string[]): boolean {
  const declared = query.meta?.tables;
  // A query that does not say what it reads is refreshed by every write.
  if (!Array.isArray(declared)) return true;
  return declared.some((table) => tables.includes(table as string));
}

function quietDelay(query: Pick<Query, 'meta'>): number | null {
  const delay = query.meta?.refreshAfterQuietMs;
  return typeof delay === 'number' && delay > 0 ? delay : null;
}

// One pending refresh per deferred query: each new write pushes it back.
const pendingRefreshes = new WeakMap<QueryClient, Map<string, ReturnType<typeof setTimeout>>>();

function deferRefresh(queryClient: QueryClient, query: Query, delay: number) {
  let pending = pendingRefreshes.get(queryClient);
  if (!pending) {
    pending = new Map();
    pendingRefreshes.set(queryClient, pending);
  }
  const waiting = pending.get(query.queryHash);
  if (waiting !== undefined) clearTimeout(waiting);
  const timers = pending;
  timers.set(
    query.queryHash,
    setTimeout(() => {
      timers.delete(query.queryHash);
      void queryClient.refetchQueries({ queryKey: query.queryKey, exact: true, type: 'active' });
    }, delay),
  );
}

/**
 * Invalidates the cached queries that read any of the touched tables. Those that ask for a quiet
 * period are marked stale now and read again once writes pause (or when next mounted).
 */
export function invalidateTables(queryClient: QueryClient, tables: readonly string[]): Promise<void> {
  if (tables.length === 0) return Promise.resolve();
  const deferred: Query[] = [];
  const now = queryClient.invalidateQueries({
    predicate: (query) => {
      if (!readsAnyTable(query, tables)) return false;
      if (quietDelay(query) === null) return true;
      deferred.push(query);
      return false;
    },
  });
  for (const query of deferred) {
    void queryClient.invalidateQueries({ queryKey: query.queryKey, exact: true, refetchType: 'none' });
    deferRefresh(queryClient, query, quietDelay(query) ?? 0);
  }
  return now;
}
