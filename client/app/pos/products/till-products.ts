// The till's product list: the catalogue as last read whole, plus the rows read again since for
// the products this till's own sales and returns changed. Search, barcode and cross-sell indexes
// are kept per list array, so leaving that array alone when only a few stock figures moved spares
// rebuilding them on every sale; a stock change made anywhere else (a sync pull, another screen,
// a receipt of goods) reads the whole list again.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef } from 'react';
import { useCore, type CoreClient, type TouchingCall } from '../../../lib/core';
import type { PaymentRequest } from '../../../lib/core/operations';
import type { PosProduct } from '../../../lib/core/pure-ops';
import { queryKeys } from '../../../lib/query';
import { placesById } from './places';

export interface TillProducts {
  catalogue: readonly PosProduct[];
  /** Rows read after the catalogue, by product id; each replaces the catalogue's row. */
  fresh: ReadonlyMap<string, PosProduct>;
}

export const NO_FRESH_ROWS: ReadonlyMap<string, PosProduct> = new Map();

/** The product as it is now: its fresh row when one was read since the catalogue. */
export const currentRow = (fresh: ReadonlyMap<string, PosProduct>, product: PosProduct): PosProduct => fresh.get(product.id) ?? product;

/**
 * The catalogue with its fresh rows in place: the same array when there are none. After a sale
 * only the sold products' places change, so the array is copied whole and those few are put in
 * by id rather than every product being looked up.
 */
export function withFreshRows({ catalogue, fresh }: TillProducts): readonly PosProduct[] {
  if (fresh.size === 0) return catalogue;
  const places = placesById(catalogue);
  if (!places) return catalogue.map((product) => fresh.get(product.id) ?? product);
  const list = catalogue.slice();
  for (const [id, row] of fresh) {
    const place = places.get(id);
    if (place !== undefined) list[place] = row;
  }
  return list;
}

export function withRowsReplaced(previous: TillProducts, rows: readonly PosProduct[]): TillProducts {
  if (rows.length === 0) return previous;
  const fresh = new Map(previous.fresh);
  for (const row of rows) fresh.set(row.id, row);
  return { catalogue: previous.catalogue, fresh };
}

/** What a successful call of this page did to the till's stock that the till can re-read alone. */
export type OwnStockChange = { productIds: readonly string[] } | { returnedSaleId: string };

export function ownStockChange({ op, args }: Pick<TouchingCall, 'op' | 'args'>): OwnStockChange | null {
  if (op === 'handlePayment') {
    const request = args[0] as Partial<PaymentRequest> | undefined;
    const lines = Array.isArray(request?.cart) ? request.cart : [];
    const productIds = lines.filter((line) => line.item_type !== 'service').map((line) => String(line.product_id ?? line.id));
    return { productIds };
  }
  if (op === 'processReturn' && typeof args[0] === 'string') return { returnedSaleId: args[0] };
  return null;
}

/**
 * What the till still owes its list. A refetch caused by this page's own sale or return (told
 * by the call listener just before the invalidation that starts it) re-reads only the products
 * pending; any other refetch, or one after a whole read that did not finish, reads everything.
 */
export class TillRefresh {
  private ownCallNow = false;
  private wholeReadOwed = true;
  private readonly pendingIds = new Set<string>();
  private readonly pendingReturns = new Set<string>();

  /** A call of this page changed stock; the refetch its invalidation starts right after is ours. */
  noteOwnChange(change: OwnStockChange): void {
    if ('productIds' in change) for (const id of change.productIds) this.pendingIds.add(id);
    else this.pendingReturns.add(change.returnedSaleId);
    this.ownCallNow = true;
    // The invalidation runs in the same task; a refetch that starts later is not ours.
    queueMicrotask(() => {
      this.ownCallNow = false;
    });
  }

  /** Reads what the till needs now; `signal` aborted means the answer will not be used. */
  async read(core: CoreClient, previous: TillProducts | undefined, signal: AbortSignal): Promise<TillProducts> {
    const own = this.ownCallNow;
    this.ownCallNow = false;
    const ids = [...this.pendingIds];
    const returns = [...this.pendingReturns];
    if (own && previous && !this.wholeReadOwed) {
      const wanted = new Set(ids);
      for (const saleId of returns) {
        const details = await core.call('getTransactionDetails', [saleId]);
        for (const item of details.items) if (item.product_id) wanted.add(String(item.product_id));
      }
      const rows = (await core.call('getProductsWithStock', [[...wanted]])) as unknown as PosProduct[];
      if (!signal.aborted) this.settle(ids, returns);
      return withRowsReplaced(previous, rows);
    }
    this.wholeReadOwed = true;
    const catalogue = (await core.call('getProductsWithStock', [])) as unknown as PosProduct[];
    if (!signal.aborted) {
      this.wholeReadOwed = false;
      this.settle(ids, returns);
    }
    return { catalogue, fresh: NO_FRESH_ROWS };
  }

  private settle(ids: readonly string[], returns: readonly string[]) {
    for (const id of ids) this.pendingIds.delete(id);
    for (const saleId of returns) this.pendingReturns.delete(saleId);
  }
}

export interface TillProductsQuery {
  /** The catalogue array: the same object until the list is read whole again. */
  catalogue: readonly PosProduct[] | undefined;
  fresh: ReadonlyMap<string, PosProduct>;
  /** Every product as it is now (the catalogue with its fresh rows in place). */
  list: readonly PosProduct[] | undefined;
  isLoading: boolean;
  isError: boolean;
  refetch(): unknown;
}

/** The till's product list, kept current after this page's own sales and returns. */
export function useTillProducts(): TillProductsQuery {
  const core = useCore();
  const queryClient = useQueryClient();
  const refresh = useRef<TillRefresh | null>(null);
  refresh.current ??= new TillRefresh();
  const tracker = refresh.current;
  const key = queryKeys.pos.tillProducts();

  useEffect(
    () =>
      core.addTouchingCallListener((call) => {
        const change = ownStockChange(call);
        if (change) tracker.noteOwnChange(change);
      }),
    [core, tracker],
  );

  const query = useQuery({
    ...key,
    queryFn: ({ signal }) => tracker.read(core, queryClient.getQueryData<TillProducts>(key.queryKey), signal),
  });
  const data = query.data;
  const list = useMemo(() => (data ? withFreshRows(data) : undefined), [data]);
  return {
    catalogue: data?.catalogue,
    fresh: data?.fresh ?? NO_FRESH_ROWS,
    list,
    isLoading: query.isLoading,
    isError: query.isError,
    refetch: query.refetch,
  };
}
