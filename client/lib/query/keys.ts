// Query keys: the parts, then the active store and current user, with the tables the query
// reads in `meta.tables`. An empty table list is never invalidated by writes.
import type { QueryKey } from '@tanstack/react-query';

export interface QueryScope {
  storeId: string | null;
  userId: string | null;
}

export interface TableQuery {
  queryKey: QueryKey;
  meta: { tables: readonly string[] };
}

export const NO_SCOPE: QueryScope = { storeId: null, userId: null };

export function tableQuery(
  parts: readonly unknown[],
  tables: readonly string[],
  scope: QueryScope = NO_SCOPE,
): TableQuery {
  return { queryKey: [...parts, scope.storeId, scope.userId], meta: { tables } };
}
