import type { Query, QueryClient } from '@tanstack/react-query';

/** True when a write to any of `tables` may have changed what the query read. */
export function readsAnyTable(query: Pick<Query, 'meta'>, tables: readonly string[]): boolean {
  const declared = query.meta?.tables;
  // A query that does not say what it reads is refreshed by every write.
  if (!Array.isArray(declared)) return true;
  return declared.some((table) => tables.includes(table as string));
}

/** Invalidates the cached queries that read any of the touched tables. */
export function invalidateTables(queryClient: QueryClient, tables: readonly string[]): Promise<void> {
  if (tables.length === 0) return Promise.resolve();
  return queryClient.invalidateQueries({ predicate: (query) => readsAnyTable(query, tables) });
}
