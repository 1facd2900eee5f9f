import { useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import { queryKeys } from '../../lib/query';

/** Units sold beyond stock and not yet settled by a delivery, per product. */
export function useOutstandingBackorders(productIds?: readonly string[]) {
  const core = useCore();
  return useQuery({
    ...queryKeys.stockBatches.outstandingBackorders(productIds),
    queryFn: () => core.call('getOutstandingBackorders', productIds ? [[...productIds]] : []),
  });
}
