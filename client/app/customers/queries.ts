import { useMutation, useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { queryKeys, type DayRange } from '../../lib/query';

// The list also sums sales net of returns: a sale or return that leaves the customers row
// alone must still refresh what they spent.
const withSpending = <K extends { meta: { tables: readonly string[] } }>(key: K): K => ({
  ...key,
  meta: { tables: [...new Set([...key.meta.tables, 'sales', 'returns'])] },
});

export function useCustomerRows() {
  const core = useCore();
  return useQuery({ ...withSpending(queryKeys.customers.all()), queryFn: () => core.call('getCustomers', []) });
}

export function useRetentionMetrics() {
  const core = useCore();
  const key = queryKeys.customers.all();
  return useQuery({
    queryKey: [...key.queryKey, 'retention'],
    meta: { tables: ['customers', 'sales', 'returns'] },
    queryFn: () => core.call('getCustomerRetentionMetrics', []),
  });
}

/** The last 30 days, the whole history, or a range of local dates (which wins). */
export function useCustomerTransactions(fullHistory: boolean, range: DayRange) {
  const core = useCore();
  const ranged = Boolean(range.from || range.to);
  const key = queryKeys.customers.transactions(fullHistory ? 'full' : 'recent', range);
  return useQuery({
    ...key,
    meta: { tables: [...key.meta.tables, 'customers', 'sale_services'] },
    queryFn: () => {
      if (ranged) return core.call('getCustomerTransactions', [{ ...(range.from ? { from: range.from } : {}), ...(range.to ? { to: range.to } : {}) }]);
      return core.call('getCustomerTransactions', [fullHistory ? {} : { sinceDays: 30 }]);
    },
  });
}

export function useStoredTiers() {
  const core = useCore();
  return useQuery({ ...queryKeys.loyalty.tiers(), queryFn: () => core.call('getLoyaltyTiers', []) });
}

export function useCreateCustomerMutation() {
  const core = useCore();
  return useMutation({ mutationFn: (row: Row) => core.call('insert', ['customers', row]) });
}

export function useUpdateCustomerMutation() {
  const core = useCore();
  return useMutation({ mutationFn: ({ id, changes }: { id: string; changes: Row }) => core.call('update', ['customers', id, changes]) });
}

export function useDeleteCustomerMutation() {
  const core = useCore();
  return useMutation({ mutationFn: (id: string) => core.call('deleteCustomer', [id]) });
}
