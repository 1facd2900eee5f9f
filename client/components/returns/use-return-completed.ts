// What the point of sale does once a return is written: the shelf and the recent sales are
// read again, and the cashier is told the stock changed.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { toast } from 'sonner';
import { queryKeys } from '../../lib/query';

export const STOCK_UPDATED_AFTER_RETURN = 'Stock Batch updated after return';

export function useReturnCompleted(): () => Promise<void> {
  const queryClient = useQueryClient();
  return useCallback(async () => {
    await Promise.all([
      queryClient.refetchQueries({ queryKey: queryKeys.pos.products().queryKey }),
      queryClient.refetchQueries({ queryKey: ['recentSales'] }),
    ]);
    toast.success(STOCK_UPDATED_AFTER_RETURN);
  }, [queryClient]);
}
