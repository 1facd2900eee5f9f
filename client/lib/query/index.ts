export { createQueryClient } from './query-client';
export { invalidateTables, readsAnyTable } from './invalidate';
export { tableQuery, NO_SCOPE, type QueryScope, type TableQuery } from './keys';
export { queryKeys, setQueryScope, getQueryScope, type DayRange } from './query-keys';
