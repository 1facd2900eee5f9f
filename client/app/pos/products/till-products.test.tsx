// @vitest-environment jsdom
// The till's list over the real core: its own sales and returns re-read only the products they
// moved and keep the catalogue array, while a stock change from anywhere else is read whole.
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { direct, type RealCore } from '../../../lib/auth/testing/real-core';
import { cardPayment } from '../../../lib/cart/testing/payment-request';
import { installTestPureCore } from '../../../lib/cart/testing/pure-core';
import { CoreProvider, type CoreClient } from '../../../lib/core';
import type { PaymentRequest } from '../../../lib/core/operations';
import { buildNewCartItem, type PosProduct } from '../../../lib/core/pure-ops';
import { createQueryClient, invalidateTables } from '../../../lib/query';
import { seededTillCore, STORE } from '../cart/testing/till-core';
import { ownStockChange, useTillProducts, withFreshRows, withRowsReplaced, type TillProducts } from './till-products';

const pure = await installTestPureCore();

async function stockedCore(): Promise<RealCore> {
  const core = await seededTillCore();
  const stock = { 'p-a': 5, 'p-b': 3, 'p-c': 0 } as const;
  for (const [id, units] of Object.entries(stock)) {
    direct(core, 'insert', ['products', { id, name: `Product ${id}`, selling_price: 100, store_id: STORE }]);
    direct(core, 'insert', ['stock_batches', { id: `b-${id}`, product_id: id, batch_number: id, quantity: 0, cost_price: 50, store_id: STORE }]);
    if (units > 0) receive(core, id, units);
  }
  return core;
}

function receive(core: RealCore, productId: string, units: number) {
  direct(core, 'insert', ['stock_movements', { product_id: productId, stock_batch_id: `b-${productId}`, movement_type: 'purchase', quantity: units, unit_cost: 50, store_id: STORE }]);
}

function sale(product: PosProduct, quantity: number): PaymentRequest {
  const line = { ...buildNewCartItem(product), quantity, subtotal: product.unit_price * quantity };
  return cardPayment([line], line.subtotal);
}

async function mountTill() {
  const core = await stockedCore();
  const page = await core.page();
  const queryClient = createQueryClient();
  page.registerInvalidateTablesFn((tables) => void invalidateTables(queryClient, tables));
  const reads: unknown[][] = [];
  const call = page.call.bind(page);
  vi.spyOn(page, 'call').mockImplementation(((op, args) => {
    if (op === 'getProductsWithStock') reads.push([...args]);
    return call(op, args);
  }) as CoreClient['call']);
  const wrapper = ({ children }: { children: ReactNode }) => (
    <CoreProvider client={page}>
      <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
    </CoreProvider>
  );
  const till = renderHook(() => useTillProducts(), { wrapper });
  await waitFor(() => expect(till.result.current.list).toHaveLength(3));
  reads.length = 0;
  const stockOf = (id: string) => till.result.current.list?.find((product) => product.id === id)?.stock;
  return { core, page, queryClient, till, reads, stockOf };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the rows a change replaces', () => {
  const row = (id: string, stock: number): PosProduct => ({ id, name: id, unit_price: 1, stock });
  const start: TillProducts = { catalogue: [row('a', 1), row('b', 2)], fresh: new Map() };

  it('keeps the catalogue array and lists every product as it is now', () => {
    const once = withRowsReplaced(start, [row('b', 7)]);
    const twice = withRowsReplaced(once, [row('a', 0), row('b', 6)]);
    expect(twice.catalogue).toBe(start.catalogue);
    expect(withFreshRows(twice).map((product) => product.stock)).toEqual([0, 6]);
    expect(withFreshRows(start)).toBe(start.catalogue);
    expect(withRowsReplaced(start, [])).toBe(start);
  });

  it.each([
    { why: 'a fresh row of a product the catalogue lacks is left out', ids: ['a', 'b'], fresh: ['c'], expected: ['a:1', 'b:2'] },
    { why: 'fresh rows take their products\' places, in catalogue order', ids: ['a', 'b', 'c'], fresh: ['c', 'a'], expected: ['a:9', 'b:2', 'c:9'] },
    { why: 'an id listed twice has both places replaced', ids: ['a', 'b', 'a'], fresh: ['a'], expected: ['a:9', 'b:2', 'a:9'] },
  ])('$why', ({ ids, fresh, expected }) => {
    const catalogue = ids.map((id, i) => row(id, i + 1));
    const till: TillProducts = { catalogue, fresh: new Map(fresh.map((id) => [id, row(id, 9)])) };
    const list = withFreshRows(till);
    expect(list.map((product) => `${product.id}:${product.stock}`)).toEqual(expected);
    expect(list).not.toBe(catalogue);
    expect(catalogue.map((product) => product.stock)).toEqual(ids.map((_, i) => i + 1));
  });

  it('reads the products of a sale without its services, and the sale of a return', () => {
    const cart = [{ id: 'p1' }, { id: 'svc', item_type: 'service' }, { id: 'line-3', product_id: 'p3' }];
    expect(ownStockChange({ op: 'handlePayment', args: [{ cart }] })).toEqual({ productIds: ['p1', 'p3'] });
    expect(ownStockChange({ op: 'processReturn', args: ['sale-1', { items: [] }] })).toEqual({ returnedSaleId: 'sale-1' });
    expect(ownStockChange({ op: 'insert', args: ['stock_batches', {}] })).toBeNull();
    expect(ownStockChange({ op: 'holdTransaction', args: [{}] })).toBeNull();
  });
});

describe.skipIf(!pure)('the till list over the core', () => {
  it('a sale at this till re-reads only what it sold and keeps the catalogue array', async () => {
    const { page, till, reads, stockOf } = await mountTill();
    const catalogue = till.result.current.catalogue;
    const product = till.result.current.list!.find((row) => row.id === 'p-a')!;

    await page.call('handlePayment', [sale(product, 2)]);
    await waitFor(() => expect(stockOf('p-a')).toBe(3));
    expect(till.result.current.catalogue).toBe(catalogue);
    expect(reads).toEqual([[['p-a']]]);
    expect([...till.result.current.fresh.keys()]).toEqual(['p-a']);

    await page.call('handlePayment', [sale(product, 3)]);
    await waitFor(() => expect(stockOf('p-a')).toBe(0));
    expect(till.result.current.catalogue).toBe(catalogue);
    expect(stockOf('p-b')).toBe(3);
  }, 30_000);

  it('a return at this till re-reads the products of the returned sale', async () => {
    const { page, till, reads, stockOf } = await mountTill();
    const product = till.result.current.list!.find((row) => row.id === 'p-b')!;
    const { saleId } = await page.call('handlePayment', [sale(product, 2)]);
    await waitFor(() => expect(stockOf('p-b')).toBe(1));
    const details = await page.call('getTransactionDetails', [saleId]);
    const saleItemId = String(details.items[0]!.id);
    reads.length = 0;

    await page.call('processReturn', [saleId, { items: [{ saleItemId, returnQuantity: 2 }], services: [], reason: 'Wrong item' }]);
    await waitFor(() => expect(stockOf('p-b')).toBe(3));
    expect(reads).toEqual([[['p-b']]]);
  }, 30_000);

  it('stock changed by any other call, or outside this page, is read whole', async () => {
    const { core, page, queryClient, till, reads, stockOf } = await mountTill();
    const product = till.result.current.list!.find((row) => row.id === 'p-a')!;
    await page.call('handlePayment', [sale(product, 1)]);
    await waitFor(() => expect(stockOf('p-a')).toBe(4));
    const catalogue = till.result.current.catalogue;
    reads.length = 0;

    // Goods received on another screen of this page.
    await page.call('insert', ['stock_movements', { product_id: 'p-c', stock_batch_id: 'b-p-c', movement_type: 'purchase', quantity: 8, unit_cost: 50, store_id: STORE }]);
    await waitFor(() => expect(stockOf('p-c')).toBe(8));
    expect(till.result.current.catalogue).not.toBe(catalogue);
    expect(till.result.current.fresh.size).toBe(0);
    expect(stockOf('p-a')).toBe(4);

    // A sync pull writes in the core and then refreshes what read the tables it changed.
    receive(core, 'p-b', 10);
    await invalidateTables(queryClient, ['stock_batches']);
    await waitFor(() => expect(stockOf('p-b')).toBe(13));
    expect(reads).toEqual([[], []]);
  }, 30_000);

  it('a sale while a whole read is owed still reads everything', async () => {
    const { core, page, queryClient, till, stockOf } = await mountTill();
    const product = till.result.current.list!.find((row) => row.id === 'p-a')!;
    receive(core, 'p-b', 4);
    // The pull's refresh and the sale overlap: the sale's narrowed read must not stand in for it.
    void invalidateTables(queryClient, ['stock_batches']);
    await page.call('handlePayment', [sale(product, 1)]);
    await waitFor(() => {
      expect(stockOf('p-a')).toBe(4);
      expect(stockOf('p-b')).toBe(7);
    });
  }, 30_000);
});
