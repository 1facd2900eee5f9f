// Query keys: the parts, then the active store and current user, with the tables the query
// reads in `meta.tables`. An empty table list is never invalidated by writes.
import type { QueryKey } from '@tanstack/react-query';

export interface QueryScope {
  storeId: string | null;
  userId: string | null;
}

export interface TableQuery {
  queryKey: QueryKey;
  meta: {
    tables: readonly string[];
    /**
     * When set, a write marks the query stale at once but it is read again only once writes
     * have paused this long: for costly summaries that must not queue ahead of the next sale.
     */
    refreshAfterQuietMs?: number;
  };
}

export const NO_SCOPE: QueryScope = { storeId: null, userId: null };

export function tableQuery(
  parts: readonly unknown[],
  tables: readonly string[],
  scope: QueryScope = NO_SCOPE,
): TableQuery {
  return { queryKey: [...parts, scope.storeId, scope.userId], meta: { tables } };
}
