import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { useCore } from '../../lib/core';
import { queryKeys } from '../../lib/query';
import { describeOwedSettlement, useStockVisibility } from '../../lib/stock';
import { useDisplayName } from '../../lib/ui';

/** Base units of one product that a delivery brings. */
export interface DeliveredUnits {
  productId: string;
  productName: string | null;
  units: number;
}

/** One entry per product, its units summed, in the order first met. */
function sumByProduct(deliveries: readonly DeliveredUnits[]): DeliveredUnits[] {
  const byProduct = new Map<string, DeliveredUnits>();
  for (const delivery of deliveries) {
    const seen = byProduct.get(delivery.productId);
    if (seen) seen.units += delivery.units;
    else byProduct.set(delivery.productId, { ...delivery });
  }
  return [...byProduct.values()].filter((delivery) => delivery.units > 0);
}

/**
 * Says which delivered products were partly sold before they arrived: those units go to the
 * earlier sales, not the shelf, and the sales are re-costed. Nothing when nothing is owed.
 */
export function OwedSettlementNotice({ deliveries }: { deliveries: readonly DeliveredUnits[] }) {
  const core = useCore();
  const display = useDisplayName();
  const { canSeeQuantities } = useStockVisibility();
  const delivered = useMemo(() => sumByProduct(deliveries), [deliveries]);
  const ids = useMemo(() => [...new Set(deliveries.map((d) => d.productId))].sort(), [deliveries]);
  const owedQuery = useQuery({
    ...queryKeys.stockBatches.outstandingBackorders(ids),
    queryFn: () => core.call('getOutstandingBackorders', [ids]),
    enabled: ids.length > 0,
  });

  const owedByProduct = new Map((owedQuery.data ?? []).map((row) => [row.productId, row.outstanding]));
  const entries = delivered
    .map((delivery) => ({ ...delivery, owed: owedByProduct.get(delivery.productId) ?? 0 }))
    .filter((entry) => entry.owed > 0);
  if (entries.length === 0) return null;

  return (
    <div role="note" data-testid="owed-settlement-notice" className="grid gap-2 rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-950 dark:border-amber-700 dark:bg-amber-950/40 dark:text-amber-100">
      <p className="font-semibold">Some of this delivery was already sold</p>
      <ul className="grid gap-1">
        {entries.map((entry) => (
          <li key={entry.productId} data-product-id={entry.productId}>
            <span className="font-medium">{display(entry.productName)}:</span>{' '}
            {describeOwedSettlement(entry.owed, entry.units, canSeeQuantities)}
          </li>
        ))}
      </ul>
      <p>Those sales are re-costed at this delivery's cost, so profit already reported for the days they were sold will change.</p>
    </div>
  );
}
