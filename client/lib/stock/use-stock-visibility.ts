import { useCallback } from 'react';
import { useHasPermission } from '../auth';
import { describeStock } from './stock-words';

export interface StockVisibility {
  canSeeQuantities: boolean;
  describeStock: (stock: number, reorderLevel: number | null | undefined) => string;
}

/** Whether the signed-in user may see stock figures, and the stock words bound to that. */
export function useStockVisibility(): StockVisibility {
  const canSeeQuantities = useHasPermission('view_stock_quantities');
  const describe = useCallback(
    (stock: number, reorderLevel: number | null | undefined) => describeStock(stock, reorderLevel, canSeeQuantities),
    [canSeeQuantities],
  );
  return { canSeeQuantities, describeStock: describe };
}
