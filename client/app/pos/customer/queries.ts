import { useMutation, useQuery } from '@tanstack/react-query';
import { useCore } from '../../../lib/core';
import type { Row } from '../../../lib/core/operations';
import { queryKeys } from '../../../lib/query';

/** The picker's customers; the same cached list the screen reads to select a recalled sale's customer. */
export function usePosCustomers() {
  const core = useCore();
  return useQuery({ ...queryKeys.customers.posList(), queryFn: () => core.call('getAllCustomers', []) });
}

/** Inserts through the generic write, so the row is queued for sync and the list refreshes by its table. */
export function useCreatePosCustomer() {
  const core = useCore();
  return useMutation({ mutationFn: (row: Row) => core.call('insert', ['customers', row]) });
}
