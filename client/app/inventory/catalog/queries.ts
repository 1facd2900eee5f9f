import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCore } from '../../../lib/core';
import type { QuickEditFields } from '../../../lib/core/operations';
import { queryKeys } from '../../../lib/query';

export const QUICK_EDIT_STOCK_REASON = 'Quick edit from catalog';

export function useCatalogRows() {
  const core = useCore();
  return useQuery({ ...queryKeys.products.withDetails(), queryFn: () => core.call('getProductsWithDetails', []) });
}

/** Category, selling price and reorder level in one update; the category list refetches afterwards. */
export function useQuickEditProductMutation() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ id, ...fields }: QuickEditFields & { id: string }) => core.call('quickEditProduct', [id, fields]),
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: queryKeys.categories.list().queryKey }),
        queryClient.invalidateQueries({ queryKey: queryKeys.products.withDetails().queryKey }),
      ]),
  });
}

/** A counted stock figure, booked as a stock audit by the signed-in user (refused without one). */
export function useQuickStockCount() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ productId, countedQty, performedBy }: { productId: string; countedQty: number; performedBy: string | null }) =>
      core.call('submitStockAudit', [[{ productId, countedQty, reason: QUICK_EDIT_STOCK_REASON }], performedBy]),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.products.withDetails().queryKey }),
  });
}

export function useDeletionBlockers(productId: string | null) {
  const core = useCore();
  return useQuery({
    ...queryKeys.products.deletionBlockers(productId ?? ''),
    queryFn: () => core.call('getProductDeletionBlockers', [productId ?? '']),
    enabled: productId !== null,
    // The dialog always asks afresh: what depended on the product a minute ago may have changed.
    staleTime: 0,
    gcTime: 0,
  });
}

export function useDeleteProduct() {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (productId: string) => core.call('deleteProduct', [productId]),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.products.withDetails().queryKey }),
  });
}
