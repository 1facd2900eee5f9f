import { useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { getQueryScope, queryKeys, tableQuery, type DayRange } from '../../lib/query';

/** One sale's lines, refunds, owed stock and services, with its profit as the core counts it. */
export function useTransactionDetails(saleId: string | null, sale: Row | null) {
  const core = useCore();
  const base = queryKeys.sales.transactionDetails(saleId ?? '');
  return useQuery({
    ...tableQuery(['transactionDetailsWithProfit', saleId ?? ''], [...base.meta.tables, 'sales'], getQueryScope()),
    queryFn: async () => {
      const details = await core.call('getTransactionDetails', [saleId ?? '']);
      const refunded = Number(details.returnsData[0]?.total_refunded ?? 0);
      const profit = await core.call('computeSaleProfit', [sale ?? {}, details.items, refunded]);
      return { ...details, profit };
    },
    enabled: saleId !== null,
    retry: false,
  });
}

/** Sales of a range of local days, or the latest 100 without one; only `userId`'s when given. */
export function useRecentSales(userId: string | null, range: DayRange) {
  const core = useCore();
  const bounded = Boolean(range.from || range.to);
  return useQuery({
    ...queryKeys.sales.recent(userId ?? 'all', range),
    queryFn: () => core.call('getRecentSales', [userId, bounded ? { from: range.from, to: range.to } : null]),
  });
}

export function usePendingResellerCommissionTotal(enabled: boolean) {
  const core = useCore();
  return useQuery({
    ...queryKeys.reseller.commissionPendingTotal(),
    queryFn: () => core.call('getPendingResellerCommissionTotal', []),
    enabled,
  });
}

/** A customer's balance as the payment dialog shows and checks it; read while `customerId` is given. */
export function useCustomerBalance(customerId: string | null) {
  const core = useCore();
  return useQuery({
    ...tableQuery(['customerBalance', customerId ?? ''], ['customers'], getQueryScope()),
    queryFn: () => core.call('getCustomerBalance', [customerId ?? '']),
    enabled: customerId !== null,
  });
}
