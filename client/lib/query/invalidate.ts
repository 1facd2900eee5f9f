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

/** Reads `query` again: now, or once writes pause where it asks for a quiet period. */
function refresh(queryClient: QueryClient, query: Query): void {
  const delay = quietDelay(query);
  if (delay === null) {
    void queryClient.invalidateQueries({ queryKey: query.queryKey, exact: true });
    return;
  }
  void queryClient.invalidateQueries({ queryKey: query.queryKey, exact: true, refetchType: 'none' });
  deferRefresh(queryClient, query, delay);
}

/**
 * Invalidates the cached queries that read any of the touched tables. Those that ask for a quiet
 * period are marked stale now and read again once writes pause (or when next mounted).
 */
export function invalidateTables(queryClient: QueryClient, tables: readonly string[]): Promise<void> {
  if (tables.length === 0) return Promise.resolve();
  const touched = queryClient.getQueryCache().findAll({ predicate: (query) => readsAnyTable(query, tables) });
  // A query's first read, still under way, is not started again by an invalidation, and its
  // answer, read before this write, would then be kept as current.
  const firstReads = touched.filter((query) => query.state.data === undefined && query.state.fetchStatus === 'fetching');
  const readNow = new Set(touched.filter((query) => quietDelay(query) === null));
  const invalidated = queryClient.invalidateQueries({ predicate: (query) => readNow.has(query) });
  for (const query of touched) if (!readNow.has(query)) refresh(queryClient, query);
  // Read again once the first read has come (a failed one stays as it is).
  for (const query of firstReads) {
    query.fetch().then(
      () => refresh(queryClient, query),
      () => undefined,
    );
  }
  return invalidated;
}
