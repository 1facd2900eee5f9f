import { keepPreviousData, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { queryKeys } from '../../lib/query';

export interface ExpenseFilters {
  viewerId: string | null;
  limit: number;
  search: string;
  category: string;
  from?: string;
  to?: string;
}

export function useExpensesPage(filters: ExpenseFilters) {
  const core = useCore();
  return useQuery({
    ...queryKeys.expenses.page(filters.viewerId, filters.limit, filters.search, filters.category, filters.from, filters.to),
    queryFn: () =>
      core.call('getExpensesPage', [
        {
          viewerId: filters.viewerId,
          search: filters.search || undefined,
          category: filters.category,
          from: filters.from,
          to: filters.to,
          limit: filters.limit,
          offset: 0,
        },
      ]),
    // The previous rows stay on screen while a longer or filtered page loads.
    placeholderData: keepPreviousData,
  });
}

export function useExpensesLifetimeTotal(viewerId: string | null) {
  const core = useCore();
  return useQuery({ ...queryKeys.expenses.lifetimeTotal(viewerId), queryFn: () => core.call('getExpensesLifetimeTotal', [viewerId]) });
}

/** What the window counts once spread expenses are prorated, and the spend by category. */
export function useExpenseWindowStats(viewerId: string | null, from: string, to: string) {
  const core = useCore();
  return useQuery({
    ...queryKeys.expenses.monthStats(viewerId, from, to),
    queryFn: async () => {
      const window = { from, to, viewerId };
      const [counted, categories] = await Promise.all([
        core.call('getSmoothedExpensesTotal', [window]),
        core.call('getCurrentMonthExpensesByCategory', [window]),
      ]);
      return { counted, categories };
    },
  });
}

export function useSaveExpense() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ id, row }: { id: string | null; row: Row }) => {
      const amount = await core.call('roundMoney', [Number(row.amount)]);
      if (!(amount > 0)) throw new Error('Expense amount must be a positive number');
      const saved = { ...row, amount };
      if (id) await core.call('update', ['expenses', id, saved]);
      else await core.call('insert', ['expenses', saved]);
    },
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.expenses.all().queryKey.slice(0, 1) }),
  });
}

export function useQuickEditExpense() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ id, amount, category }: { id: string; amount: number; category: string }) => {
      const rounded = Number.isFinite(amount) ? await core.call('roundMoney', [amount]) : 0;
      if (!(rounded > 0)) throw new Error('Expense amount must be a positive number');
      await core.call('update', ['expenses', id, { amount: rounded, category }]);
    },
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.expenses.all().queryKey.slice(0, 1) }),
  });
}

export function useDeleteExpense() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => core.call('softDelete', ['expenses', id]),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.expenses.all().queryKey.slice(0, 1) }),
  });
}
