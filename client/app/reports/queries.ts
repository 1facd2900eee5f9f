import { useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import { getQueryScope, queryKeys, tableQuery } from '../../lib/query';

/** Every figure of the day's close, as the core adds them up. */
export function useDailyCloseSummary(day: string, showProfit: boolean) {
  const core = useCore();
  return useQuery({
    ...tableQuery(
      ['dailyCloseSummary', day, showProfit],
      ['sales', 'sale_items', 'returns', 'return_items', 'expenses', 'payment_accounts', 'products'],
      getQueryScope(),
    ),
    queryFn: () => core.call('getDailyCloseSummary', [day, showProfit]),
  });
}

/** The day's sales and refunds, for the lists behind the cards. */
export function useDailyCloseData(day: string) {
  const core = useCore();
  return useQuery({ ...queryKeys.dailyClose.data(day), queryFn: () => core.call('getDailyCloseData', [day]) });
}
