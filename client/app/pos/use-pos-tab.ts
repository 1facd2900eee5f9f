// The till's open tab lives in the address (`tab`), so other screens can open the sales
// history and a reload keeps the tab.
import { useCallback } from 'react';
import { useSearchParams } from 'react-router';
import { useHasPermission } from '../../lib/auth';
import type { PosTab } from './types';

export const TAB_PARAM = 'tab';

/** The tab an address asks for, as the user may see it: history needs its right. */
export function tabFromAddress(value: string | null, canViewHistory: boolean): PosTab {
  if (value === 'services') return 'services';
  if (value === 'history' && canViewHistory) return 'history';
  return 'products';
}

export function usePosTab(): { tab: PosTab; canViewHistory: boolean; setTab(tab: PosTab): void } {
  const [params, setParams] = useSearchParams();
  const canViewHistory = useHasPermission('view_sales_history');
  const tab = tabFromAddress(params.get(TAB_PARAM), canViewHistory);
  const setTab = useCallback(
    (next: PosTab) =>
      setParams(
        (current) => {
          const kept = new URLSearchParams(current);
          kept.set(TAB_PARAM, next);
          return kept;
        },
        { replace: true, preventScrollReset: true },
      ),
    [setParams],
  );
  return { tab, canViewHistory, setTab };
}
