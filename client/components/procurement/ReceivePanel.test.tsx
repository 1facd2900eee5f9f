// @vitest-environment jsdom
// The receive panel on the real core: its WebAssembly build with an in-memory database, and
// the page's pure copy of it for the line rules.
import * as Tooltip from '@radix-ui/react-tooltip';
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../lib/auth/auth-context';
import { direct, loadRealCore, type RealCore } from '../../lib/auth/testing/real-core';
import { installTestPureCore } from '../../lib/cart/testing/pure-core';
import { CoreProvider, type CoreClient } from '../../lib/core';
import { formatCurrency } from '../../lib/format/currency';
import { usePurchaseOrder, type PurchaseOrderWithItems } from '../../lib/procurement';
import { createQueryClient, invalidateTables } from '../../lib/query';
import { AppToaster } from '../frame/AppToaster';
import { ReceivePanel } from './ReceivePanel';

const pure = await installTestPureCore();

const STORE = 'store-rx';
const USER = { id: 'u-rx', first_name: 'Rita', last_name: 'Okafor', username: 'rita', role: 'admin', store_id: STORE };
const FAR = `${new Date().getFullYear() + 2}-06-01`;

async function seededCore(): Promise<RealCore | null> {
  const core = await loadRealCore();
  const probe = core.wasm.call('receivePurchaseOrder', []) as { code?: string };
  if (probe.code === 'UNKNOWN_OPERATION') return null;
  direct(core, 'setActiveStoreId', [STORE]);
  direct(core, 'insert', ['stores', { id: STORE, name: 'Rx Store', currency: 'NGN', vat_percentage: 0 }]);
  direct(core, 'insert', ['users', { ...USER, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
  direct(core, 'setCurrentUser', [USER]);
  direct(core, 'insert', ['suppliers', { id: 'sup-1', name: 'Medlink Supplies', store_id: STORE }]);
  const product = (id: string, name: string, price: number, unitsPerBulk: number) =>
    direct(core, 'insert', ['products', { id, name, selling_price: price, units_per_bulk: unitsPerBulk, bulk_unit: 'Carton', base_unit: 'tablet', store_id: STORE }]);
  product('p-para', 'paracetamol 500mg', 150, 10);
  product('p-vitc', 'vitamin c', 80, 12);
  product('p-free', 'sample sachet', 0, 1);
  return core;
}

const real = pure ? await seededCore() : null;

interface OrderLine {
  product: string;
  packs: number;
  packCost: number;
}

/** A standard order of the given lines, sent to the supplier. */
function createOrder(lines: OrderLine[]): string {
  const core = real!;
  const id = direct(core, 'createPurchaseOrder', [
    'sup-1',
    null,
    lines.map((line) => ({ product_id: line.product, bulk_quantity: line.packs, unit_cost: line.packCost, units_per_bulk: line.product === 'p-vitc' ? 12 : line.product === 'p-para' ? 10 : 1 })),
  ]) as string;
  direct(core, 'updatePurchaseOrderStatus', [id, 'sent']);
  return id;
}

const orderById = (id: string) => direct(real!, 'getPurchaseOrderById', [id]) as PurchaseOrderWithItems | null;

function auth(keys: string[]): AuthContextValue {
  return { user: USER, held: { userId: USER.id, keys, everyKey: false } } as unknown as AuthContextValue;
}

function Harness({ orderId, onClose }: { orderId: string; onClose: () => void }) {
  const order = usePurchaseOrder(orderId);
  if (!order.data) return <p>Loading</p>;
  return <ReceivePanel order={order.data} onClose={onClose} />;
}

interface Mounted {
  page: CoreClient;
  onClose: ReturnType<typeof vi.fn>;
  receipts: () => number;
}

async function mount(orderId: string, keys: string[] = ['view_stock_quantities', 'manage_products']): Promise<Mounted> {
  const page = await real!.page();
  const queryClient = createQueryClient();
  page.registerInvalidateTablesFn((tables) => void invalidateTables(queryClient, tables));
  const send = vi.spyOn(page, 'call');
  const onClose = vi.fn();
  render(
    <CoreProvider client={page}>
      <QueryClientProvider client={queryClient}>
        <AuthContext.Provider value={auth(keys)}>
          <Tooltip.Provider>
            <Harness orderId={orderId} onClose={onClose} />
          </Tooltip.Provider>
          <AppToaster />
        </AuthContext.Provider>
      </QueryClientProvider>
    </CoreProvider>,
  );
  await screen.findByTestId('receive-panel');
  return { page, onClose, receipts: () => send.mock.calls.filter(([op]) => op === 'receivePurchaseOrder').length };
}

const toastTexts = () => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent ?? '');
const toastShown = (text: string) => waitFor(() => expect(toastTexts().some((t) => t.includes(text))).toBe(true));

function lineRow(lineId: string): HTMLElement {
  const row = document.querySelector<HTMLElement>(`[data-line-id="${lineId}"]`);
  if (!row) throw new Error(`no row for line ${lineId}`);
  return row;
}

function type(lineId: string, field: string, value: string) {
  const input = lineRow(lineId).querySelector<HTMLInputElement>(`[data-field="${field}"]`);
  if (!input) throw new Error(`no ${field} on line ${lineId}`);
  fireEvent.change(input, { target: { value } });
}

/** Every line priced and dated, so no review is needed. */
function fillAll(order: PurchaseOrderWithItems) {
  for (const item of order.items) {
    type(item.id, 'cost_price', '12');
    type(item.id, 'selling_price', String(item.current_selling_price ?? 0) === '0' ? '50' : String(item.current_selling_price));
    setExpiry(item.id, FAR);
  }
}

function setExpiry(lineId: string, iso: string) {
  const [y, m, d] = iso.split('-');
  const input = within(lineRow(lineId)).getByLabelText(/^Expiry date of/) as HTMLInputElement;
  fireEvent.change(input, { target: { value: `${d}/${m}/${y}` } });
}

const confirmButton = () => screen.getByTestId('confirm-receive') as HTMLButtonElement;

beforeAll(() => {
  // The table layout, as from 640 pixels wide.
  window.matchMedia = ((query: string) => ({
    matches: query.includes('min-width: 640px') || query.includes('min-width: 768px'),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
});

beforeEach(() => {
  direct(real!, 'setReadOnlyInspection', [false]);
});

afterEach(() => {
  toast.dismiss();
  cleanup();
  vi.restoreAllMocks();
});

// Rendering with the real core is slow on a loaded machine.
describe.skipIf(!real)('the receive panel', { timeout: 30_000 }, () => {
  it('opens with every outstanding pack, the order number and vendor, and the line cost as placeholder', async () => {
    const id = createOrder([
      { product: 'p-para', packs: 10, packCost: 1000 },
      { product: 'p-vitc', packs: 4, packCost: 600 },
    ]);
    direct(real!, 'receivePurchaseOrder', [id, [{ po_item_id: orderById(id)!.items.find((i) => i.product_id === 'p-para')!.id, quantity: 3 }]]);
    const order = orderById(id)!;
    await mount(id);
    expect(screen.getByTestId('receive-order').textContent).toBe(`PO-${id.split('-')[0]!.toUpperCase()} · Medlink Supplies`);
    const para = order.items.find((i) => i.product_id === 'p-para')!;
    const quantity = lineRow(para.id).querySelector<HTMLInputElement>('[data-field=quantity]')!;
    expect(quantity.value).toBe('7');
    expect(lineRow(para.id).textContent).toContain('10 (-3)');
    const cost = lineRow(para.id).querySelector<HTMLInputElement>('[data-field=cost_price]')!;
    expect(cost.placeholder).toBe(`${formatCurrency(100)} · last ${formatCurrency(100)}`);
    expect(lineRow(para.id).querySelector<HTMLInputElement>('[data-field=selling_price]')!.placeholder).toBe(formatCurrency(150));

    // The quantity stays between 0 and what is outstanding; money never goes negative.
    type(para.id, 'quantity', '12');
    expect(quantity.value).toBe('7');
    type(para.id, 'quantity', '-2');
    expect(quantity.value).toBe('0');
    type(para.id, 'cost_price', '-5');
    expect(cost.value).toBe('0');
  });

  it.each([
    {
      name: 'missing expiry only',
      fill: (order: PurchaseOrderWithItems) => order.items.forEach((i) => (type(i.id, 'cost_price', '9'), type(i.id, 'selling_price', '20'))),
      title: 'Missing Expiry Date',
      lines: ['Some items are missing an expiry date. They will be marked with a warning badge.'],
      absent: ['Zero Cost Price', 'Zero Selling Price'],
    },
    {
      name: 'a zero cost and a product sold for nothing',
      fill: (order: PurchaseOrderWithItems) => order.items.forEach((i) => setExpiry(i.id, FAR)),
      title: 'Review Items Before Receiving',
      lines: [
        'Zero Cost Price (₦0): SAMPLE SACHET. Stock will enter inventory without a purchase cost.',
        'Zero Selling Price (₦0): SAMPLE SACHET. Products will be sold for free (₦0).',
      ],
      absent: ['missing an expiry date'],
    },
  ])('asks for a review before receiving: $name', async ({ fill, title, lines, absent }) => {
    // An earlier receipt may have priced the sachet.
    direct(real!, 'update', ['products', 'p-free', { selling_price: 0 }]);
    const id = createOrder([
      { product: 'p-para', packs: 2, packCost: 1000 },
      { product: 'p-free', packs: 1, packCost: 0 },
    ]);
    const { receipts } = await mount(id);
    fill(orderById(id)!);
    fireEvent.click(confirmButton());
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByRole('heading').textContent).toBe(title);
    for (const line of [...lines, 'Are you sure you want to proceed?']) expect(dialog.textContent).toContain(line);
    for (const text of absent) expect(dialog.textContent).not.toContain(text);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Go Back' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(receipts()).toBe(0);
    expect(orderById(id)!.status).toBe('sent');

    fireEvent.click(confirmButton());
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Proceed Anyway' }));
    await toastShown('Order received and stock updated!');
    expect(orderById(id)!.status).toBe('received');
  });

  it('names owed stock that the delivery settles, with and without quantities shown', async () => {
    // Five tablets sold before any stock was there, recorded as owed to that sale.
    direct(real!, 'insert', ['stock_batches', { id: 'b-owed', product_id: 'p-vitc', batch_number: 'OLD', quantity: 0, cost_price: 5, store_id: STORE }]);
    direct(real!, 'insert', ['stock_movements', { product_id: 'p-vitc', stock_batch_id: 'b-owed', movement_type: 'sale', quantity: -5, unit_cost: 5, reference_id: 'sale-owed', reference_type: 'sale', store_id: STORE }]);
    direct(real!, 'insert', ['stock_movements', { product_id: 'p-vitc', stock_batch_id: 'b-owed', movement_type: 'adjustment', quantity: 5, unit_cost: 5, reference_id: 'sale-owed', reference_type: 'backorder', store_id: STORE }]);
    const id = createOrder([
      { product: 'p-vitc', packs: 1, packCost: 600 },
      { product: 'p-para', packs: 1, packCost: 1000 },
    ]);
    const vitc = orderById(id)!.items.find((i) => i.product_id === 'p-vitc')!;
    await mount(id);
    const notice = await screen.findByTestId('owed-settlement-notice');
    expect(notice.textContent).toBe(
      'Some of this delivery was already sold' +
        'VITAMIN C: 5 already sold before this delivery. 7 will go on the shelf.' +
        "Those sales are re-costed at this delivery's cost, so profit already reported for the days they were sold will change.",
    );
    type(vitc.id, 'quantity', '0');
    await waitFor(() => expect(screen.queryByTestId('owed-settlement-notice')).toBeNull());
    cleanup();

    await mount(id, []);
    const hidden = await screen.findByTestId('owed-settlement-notice');
    expect(hidden.textContent).toContain('VITAMIN C: Some of this was already sold before the delivery and is taken off what goes on the shelf.');
    expect(screen.queryByRole('button', { name: /Edit category/ })).toBeNull();
  });

  it('reports a full receipt, then the cost typed and the prices it changed', async () => {
    const id = createOrder([{ product: 'p-para', packs: 2, packCost: 1000 }]);
    const { onClose } = await mount(id);
    const order = orderById(id)!;
    fillAll(order);
    type(order.items[0]!.id, 'selling_price', '175');
    fireEvent.click(confirmButton());
    await toastShown('Order received and stock updated!');
    await toastShown('Selling price updated for 1 item');
    await toastShown(`Cost recorded at ${formatCurrency(12)} for 1 item`);
    await toastShown("This batch's cost is what margin on this stock uses. The catalog's Avg. Cost, a display figure across all batches, is now");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect((direct(real!, 'getProductById', ['p-para']) as { selling_price: number }).selling_price).toBe(175);
  });

  it('reports a partial receipt and the costs of several lines', async () => {
    const id = createOrder([
      { product: 'p-para', packs: 5, packCost: 1000 },
      { product: 'p-vitc', packs: 2, packCost: 600 },
    ]);
    await mount(id);
    const order = orderById(id)!;
    fillAll(order);
    type(order.items[0]!.id, 'quantity', '2');
    fireEvent.click(confirmButton());
    await toastShown('Partial receipt recorded, the outstanding balance is still open.');
    await toastShown('Cost recorded for 2 items');
    await toastShown("Each new batch keeps the cost you typed. The catalog's Avg. Cost is a display figure across all batches, so it won't match any single one.");
    expect(orderById(id)!.status).toBe('partially_received');
  });

  it.each([
    { price: '', message: 'Nothing was received, the order is unchanged.' },
    { price: '99', message: 'No stock was received, but the selling price was updated for 1 item.' },
  ])('reports a receipt of nothing: "$message"', async ({ price, message }) => {
    const id = createOrder([{ product: 'p-vitc', packs: 3, packCost: 600 }]);
    const { onClose } = await mount(id);
    const line = orderById(id)!.items[0]!;
    type(line.id, 'quantity', '0');
    if (price) type(line.id, 'selling_price', price);
    fireEvent.click(confirmButton());
    await toastShown(message);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(orderById(id)!.status).toBe('sent');
  });

  it('reports an order received elsewhere and one deleted elsewhere, writing nothing', async () => {
    const received = createOrder([{ product: 'p-para', packs: 1, packCost: 1000 }]);
    const first = await mount(received);
    direct(real!, 'receivePurchaseOrder', [received]);
    fillAll(orderById(received)!);
    fireEvent.click(confirmButton());
    await toastShown('This order was already received, so nothing changed.');
    expect(first.onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const deleted = createOrder([{ product: 'p-para', packs: 1, packCost: 1000 }]);
    const second = await mount(deleted);
    fillAll(orderById(deleted)!);
    direct(real!, 'deletePurchaseOrder', [deleted]);
    fireEvent.click(confirmButton());
    await toastShown("Couldn't find this order");
    await toastShown('It may have been deleted on another device.');
    expect(second.onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the panel and its input when the receipt is refused', async () => {
    const id = createOrder([{ product: 'p-para', packs: 2, packCost: 1000 }]);
    const { onClose } = await mount(id);
    const line = orderById(id)!.items[0]!;
    fillAll(orderById(id)!);
    type(line.id, 'lot_number', 'LOT-77');
    direct(real!, 'setReadOnlyInspection', [true]);
    fireEvent.click(confirmButton());
    await toastShown("Couldn't receive this order");
    await toastShown('This is a read-only admin inspection session. Sign in as a store user to make changes.');
    expect(onClose).not.toHaveBeenCalled();
    expect(lineRow(line.id).querySelector<HTMLInputElement>('[data-field=lot_number]')!.value).toBe('LOT-77');
    expect(confirmButton().textContent).toBe('Confirm & Receive');
    expect(orderById(id)!.status).toBe('sent');
  });

  it('sends one receipt however often "Confirm & Receive" is pressed', async () => {
    const id = createOrder([{ product: 'p-para', packs: 2, packCost: 1000 }]);
    const { receipts } = await mount(id);
    fillAll(orderById(id)!);
    act(() => {
      confirmButton().click();
      confirmButton().click();
      confirmButton().click();
    });
    await toastShown('Order received and stock updated!');
    expect(receipts()).toBe(1);
    const movements = direct(real!, 'getPurchaseOrders', []) as { data: Array<{ id: string; status: string }> };
    expect(movements.data.find((o) => o.id === id)?.status).toBe('received');
  });

  it('warns of a receipt the cloud refused until someone has checked it', async () => {
    const id = createOrder([
      { product: 'p-para', packs: 2, packCost: 1000 },
      { product: 'p-vitc', packs: 2, packCost: 600 },
    ]);
    const [a, b] = orderById(id)!.items;
    direct(real!, 'recordTerminalConflict', [{ table_name: 'purchase_order_items', record_id: a!.id, reason: 'refused', fields: 'quantity_received' }]);
    direct(real!, 'recordTerminalConflict', [{ table_name: 'purchase_order_items', record_id: b!.id, reason: 'refused', fields: null }]);
    // A refusal of another field says nothing about the received quantity.
    direct(real!, 'recordTerminalConflict', [{ table_name: 'purchase_order_items', record_id: b!.id, reason: 'refused', fields: 'unit_cost' }]);
    await mount(id);
    const warning = await screen.findByTestId('dropped-receipt-warning');
    expect(warning.textContent).toContain('A receipt against this order may not have been applied');
    expect(warning.textContent).toContain(
      "2 lines' received quantities could not be saved, most likely because another device received the same delivery. Count what is physically on the shelf against the figures below and receive any remainder before confirming.",
    );
    fireEvent.click(within(warning).getByRole('button', { name: "I've checked this" }));
    await waitFor(() => expect(screen.queryByTestId('dropped-receipt-warning')).toBeNull());
    expect(direct(real!, 'getDroppedReceiptSignal', [id])).toBeNull();

    direct(real!, 'recordTerminalConflict', [{ table_name: 'purchase_order_items', record_id: a!.id, reason: 'refused again', fields: 'quantity_received' }]);
    cleanup();
    await mount(id);
    expect((await screen.findByTestId('dropped-receipt-warning')).textContent).toContain("One line's received quantity could not be saved");
  });

  it('files a product under another category from its line', async () => {
    const id = createOrder([{ product: 'p-para', packs: 1, packCost: 1000 }]);
    await mount(id);
    fireEvent.click(screen.getByRole('button', { name: 'Edit category of PARACETAMOL 500MG' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Change the category PARACETAMOL 500MG is filed under. This updates the product itself, not just this delivery.');
    fireEvent.change(within(dialog).getByLabelText('Category'), { target: { value: 'Analgesics' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save category' }));
    await toastShown('Category updated');
    await waitFor(() => expect(orderById(id)!.items[0]!.category_name?.toLowerCase()).toBe('analgesics'));
  });
});
