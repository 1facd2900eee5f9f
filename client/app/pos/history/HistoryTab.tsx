// The till's sales history: the recent sales, whose "Return" starts a return here; pulling
// the list down reads the sales again.
import { useQueryClient } from '@tanstack/react-query';
import { PullToRefreshIndicator, usePullToRefresh } from '../../../components/layout/pull-to-refresh';
import { RecentSalesTab } from '../../../components/sales-records';
import type { Row } from '../../../lib/core/operations';
import { queryKeys } from '../../../lib/query';
import { useStore } from '../../../lib/store';

/** The first part of every recent-sales key, whatever its user and dates. */
const RECENT_SALES_PREFIX = queryKeys.sales.recent(null, {}).queryKey.slice(0, 1);

export function HistoryTab({ onReturn }: { onReturn(sale: Row): void }) {
  const queryClient = useQueryClient();
  const { storeProfile } = useStore();
  const pull = usePullToRefresh({
    onRefresh: () => queryClient.refetchQueries({ queryKey: RECENT_SALES_PREFIX, type: 'active' }),
  });
  const currency = typeof storeProfile?.currency === 'string' ? storeProfile.currency : null;
  return (
    <div ref={pull.scrollRef} className="min-h-0 flex-1 overflow-y-auto overscroll-contain" data-pos-history>
      <PullToRefreshIndicator pullDistance={pull.pullDistance} isRefreshing={pull.isRefreshing} />
      <RecentSalesTab currency={currency} onReturn={onReturn} />
    </div>
  );
}
