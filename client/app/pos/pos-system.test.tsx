// @vitest-environment jsdom
// The till screen's own rules over the in-memory core: the keys, taps and scans, the address.
// The tabs, the cart panel and the spot-sourcing dialog stand in as plain buttons, so each
// case shows what the screen decides rather than what its parts draw.
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../lib/auth/auth-context';
import { usePOSCartStore } from '../../lib/cart';
import { installTestPureCore } from '../../lib/cart/testing/pure-core';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import type { CustomerPick } from '../../lib/core/operations';
import type { CartLine, PosProduct, ReceiptRecord } from '../../lib/core/pure-ops';
import { createQueryClient } from '../../lib/query';
import { StoreContext, type StoreContextValue } from '../../lib/store/store-context';
import type { CartPanelProps } from './cart/CartPanel';
import type { ProductsTabProps } from './products/ProductsTab';
import type { SpotSourcingDialogProps } from './spot-sourcing/SpotSourcingDialog';
import { PRESCRIPTION_LOCKED, tapOutcome, type TapOutcome } from './tap';
import type { DispensingPrescription } from './types';
import { tabFromAddress } from './use-pos-tab';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), info: vi.fn(), success: vi.fn(), warning: vi.fn() }) }));
const { toast } = await import('sonner');

const customer: CustomerPick = { id: 'c-1', first_name: 'Musa', last_name: 'Bello', phone: '0803', loyalty_points: 0, outstanding_balance: 0 };

vi.mock('./products/ProductsTab', () => ({
  ProductsTab: ({ products, onTapProduct, searchText }: ProductsTabProps) => (
    <div data-testid="products-tab" data-search={searchText}>
      {(products.data ?? []).map((product) => (
        <button key={product.id} type="button" data-product-id={product.id} onClick={() => onTapProduct(product)}>
          {product.name}
        </button>
      ))}
    </div>
  ),
}));
vi.mock('./services/ServicesTab', () => ({ ServicesTab: () => <div data-testid="services-tab" /> }));
vi.mock('../../components/sales-records', () => ({ RecentSalesTab: () => <div data-testid="history-tab" /> }));
vi.mock('./cart/CartPanel', () => {
  const Panel = ({ onCustomerChange, onCharge }: CartPanelProps) => (
    <div>
      <button type="button" onClick={() => onCustomerChange(customer)}>
        pick customer
      </button>
      <button type="button" onClick={onCharge}>
        charge
      </button>
    </div>
  );
  return { CartPanel: Panel, CartDrawer: Panel };
});
vi.mock('./spot-sourcing/SpotSourcingDialog', () => ({
  SpotSourcingDialog: ({ open, product }: SpotSourcingDialogProps) => (open ? <div role="dialog" data-testid="spot-dialog">{product?.name}</div> : null),
}));
let dispensing: DispensingPrescription | null = null;
vi.mock('./prescription/use-dispense-prescription', () => ({
  useDispensePrescription: () => ({ prescription: dispensing, clearPrescription: () => (dispensing = null) }),
}));

const { POSSystem } = await import('./POSSystem');
const pure = await installTestPureCore();

const paracetamol: PosProduct = { id: 'p-para', name: 'Paracetamol', unit_price: 500, stock: 10, barcode: '6151100000012' };
const empty: PosProduct = { id: 'p-empty', name: 'Amoxil', unit_price: 900, stock: 0, barcode: '6151100000029' };
const line = (product: PosProduct, extra: Partial<CartLine> = {}): CartLine => ({
  id: product.id,
  name: product.name,
  quantity: 1,
  unit_price: product.unit_price,
  original_unit_price: product.unit_price,
  subtotal: product.unit_price,
  stock: product.stock,
  ...extra,
});
const receipt: ReceiptRecord = {
  id: '5a3f1c20-0000-4000-8000-000000000000',
  date: '2026-12-16T10:00:00.000Z',
  cashier: 'Ada',
  items: [{ name: 'Paracetamol', quantity: 1, price: 500, total: 500 }] as never,
  customer: null,
  subtotal: 500,
  tax: 0,
  discount: 0,
  total: 500,
  paymentMethod: 'cash',
  amountPaid: 500,
  change: 0,
};
const answer = (result: unknown) => ({ result, tables: [], events: [] });

function Where() {
  const location = useLocation();
  return <output data-testid="address">{location.search}</output>;
}

function mount(path: string, { rights = ['view_sales_history'] }: { rights?: string[] } = {}) {
  const transport = createFakeTransport({
    getProductsWithStock: () => answer([paracetamol, empty]),
    getPaymentAccounts: () => answer([]),
    getHeldTransactionCount: () => answer(0),
    handlePayment: () => ({ result: { saleId: receipt.id, transactionNumber: 'TXN-1', receipt }, tables: ['sales'], events: [] }),
  });
  const auth = {
    user: { id: 'u1', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'sales_staff' },
    isHydrated: true,
    isAuthenticated: true,
    held: { userId: 'u1', keys: rights, everyKey: false },
  } as unknown as AuthContextValue;
  const store = {
    storeProfile: { id: 's1', name: 'Main Street Pharmacy', allow_sale_without_stock: 0, enabled_payment_methods: null },
    activeStoreId: 's1',
    vatPercentage: 0,
    storeType: 'pharmacy',
    t: (word: string) => word,
  } as unknown as StoreContextValue;
  render(
    <MemoryRouter initialEntries={[path]}>
      <CoreProvider client={createCoreClient({ transport })}>
        <QueryClientProvider client={createQueryClient()}>
          <AuthContext.Provider value={auth}>
            <StoreContext.Provider value={store}>
              <Routes>
                <Route
                  path="/pos"
                  element={
                    <>
                      <POSSystem />
                      <Where />
                    </>
                  }
                />
              </Routes>
            </StoreContext.Provider>
          </AuthContext.Provider>
        </QueryClientProvider>
      </CoreProvider>
    </MemoryRouter>,
  );
  return transport;
}

const search = () => screen.getByPlaceholderText('Search products or SKU') as HTMLInputElement;
const press = (key: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key });
const paymentShown = () => screen.queryByTestId('payment-dialog') !== null || screen.queryByText('Process Payment') !== null;
const setCart = (cart: CartLine[]) => act(() => usePOSCartStore.setState({ cart }));

/** A wedge scanner: the code's keys on the window 10 ms apart by their own clock, then Enter. */
async function wedgeScan(code: string) {
  const start = performance.now();
  [...code, 'Enter'].forEach((key, i) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true });
    Object.defineProperty(event, 'timeStamp', { value: start + i * 10 });
    window.dispatchEvent(event);
  });
  await act(async () => undefined);
}

describe('what a tap on a product does', () => {
  const cases: Array<[string, PosProduct, Partial<Parameters<typeof tapOutcome>[1]>, TapOutcome]> = [
    ['a loaded prescription refuses every product', paracetamol, { prescriptionLoaded: true }, 'locked'],
    ['... even one without stock', empty, { prescriptionLoaded: true }, 'locked'],
    ['a product on the shelf is added', paracetamol, {}, 'add'],
    ['no stock, selling beyond stock off: spot sourcing', empty, {}, 'spot-source'],
    ['no stock, its line already sourced outside: one more unit', empty, { cart: [line(empty, { is_spot_sourced: true })] }, 'add-spot-sourced'],
    ['no stock, its line on the shelf only: spot sourcing', empty, { cart: [line(empty)] }, 'spot-source'],
    ['no stock, a service of the same id does not count', empty, { cart: [line(empty, { is_spot_sourced: true, item_type: 'service' })] }, 'spot-source'],
    ['no stock, selling beyond stock on: added as owed', empty, { allowSaleWithoutStock: true }, 'add'],
    ['negative stock counts as none', { ...paracetamol, stock: -2 }, {}, 'spot-source'],
  ];
  it.each(cases)('%s', (_name, product, facts, outcome) => {
    expect(tapOutcome(product, { prescriptionLoaded: false, allowSaleWithoutStock: false, cart: [], ...facts })).toBe(outcome);
  });
});

describe('the tab an address opens', () => {
  it.each([
    [null, true, 'products'],
    ['services', false, 'services'],
    ['history', true, 'history'],
    ['history', false, 'products'],
    ['nonsense', true, 'products'],
  ] as const)('tab=%s with the history right %s shows %s', (value, right, tab) => {
    expect(tabFromAddress(value, right)).toBe(tab);
  });
});

describe.skipIf(!pure)('the till screen', { timeout: 30_000 }, () => {
  beforeEach(() => {
    dispensing = null;
    usePOSCartStore.setState({ cart: [], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null });
  });
  afterEach(() => {
    cleanup();
    vi.clearAllMocks();
  });

  it('opens with the store name and the search field focused; F1, Ctrl+S and Alt+S bring the focus back', async () => {
    mount('/pos');
    await screen.findByText('Paracetamol');
    expect(screen.getByText('Main Street Pharmacy')).toBeTruthy();
    expect(document.activeElement).toBe(search());
    for (const keys of [{ key: 'F1' }, { key: 's', ctrlKey: true }, { key: 'S', altKey: true }]) {
      search().blur();
      fireEvent.keyDown(document.body, keys);
      expect(document.activeElement).toBe(search());
    }
  });

  it('F2–F5 do nothing with an empty cart', async () => {
    mount('/pos');
    await screen.findByText('Paracetamol');
    for (const key of ['F2', 'F3', 'F4', 'F5']) press(key);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(paymentShown()).toBe(false);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it('F4 without a customer says so and opens nothing; with one it opens payment on credit', async () => {
    setCart([line(paracetamol)]);
    mount('/pos');
    await screen.findByText('Paracetamol');
    press('F4');
    expect(toast.error).toHaveBeenCalledWith('Please select a customer for credit sales');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(paymentShown()).toBe(false);

    fireEvent.click(screen.getAllByText('pick customer')[0]!);
    press('F4');
    const credit = await screen.findByRole('button', { name: 'Credit' });
    await waitFor(() => expect(credit.getAttribute('aria-pressed')).toBe('true'));
  });

  it('Escape closes the payment dialog and never asks to clear the cart then', async () => {
    setCart([line(paracetamol)]);
    mount('/pos');
    await screen.findByText('Paracetamol');
    press('F3');
    const card = await screen.findByRole('button', { name: 'Card' });
    await waitFor(() => expect(card.getAttribute('aria-pressed')).toBe('true'));
    press('Escape');
    await waitFor(() => expect(screen.queryByText('Process Payment')).toBeNull());
    expect(screen.queryByText('Clear Cart?')).toBeNull();
    expect(usePOSCartStore.getState().cart).toHaveLength(1);
  });

  it('Escape then closes "Sale Completed", then clears the search text, then asks "Clear Cart?"', async () => {
    setCart([line(paracetamol)]);
    mount('/pos');
    await screen.findByText('Paracetamol');
    press('F2');
    fireEvent.click(await screen.findByText('Process Payment'));
    await screen.findByText('Sale Completed', {}, { timeout: 10_000 });
    fireEvent.change(search(), { target: { value: 'amox' } });
    setCart([line(paracetamol)]);

    press('Escape');
    await waitFor(() => expect(screen.queryByText('Sale Completed')).toBeNull());
    expect(search().value).toBe('amox');
    press('Escape');
    await waitFor(() => expect(search().value).toBe(''));
    expect(screen.queryByText('Clear Cart?')).toBeNull();
    press('Escape');
    await screen.findByText('Clear Cart?');
    expect(screen.getByText('All items in the current cart will be removed. This cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear Cart' }));
    await waitFor(() => expect(usePOSCartStore.getState().cart).toEqual([]));
  });

  it('a loaded prescription refuses taps, the wedge scanner and Enter in the search field alike', async () => {
    dispensing = { id: 'rx-1', isRefill: false };
    const held = [line(paracetamol, { quantity: 2, subtotal: 1000 })];
    setCart(held);
    mount('/pos');
    fireEvent.click(await screen.findByText('Paracetamol'));
    await wedgeScan('6151100000012');
    fireEvent.change(search(), { target: { value: '6151100000029' } });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await waitFor(() => expect(toast.info).toHaveBeenCalledTimes(3));
    for (const [message] of vi.mocked(toast.info).mock.calls) expect(message).toBe(PRESCRIPTION_LOCKED);
    expect(toast.success).not.toHaveBeenCalled();
    expect(usePOSCartStore.getState().cart).toEqual(held);
    expect(screen.queryByTestId('spot-dialog')).toBeNull();
    // Escape never offers to clear a prescription's lines.
    fireEvent.change(search(), { target: { value: '' } });
    press('Escape');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText('Clear Cart?')).toBeNull();
  });

  it('a tap adds and clears the search text; an empty shelf opens spot sourcing, which switches the wedge scanner off', async () => {
    mount('/pos');
    fireEvent.change(search(), { target: { value: 'para' } });
    fireEvent.click(await screen.findByText('Paracetamol'));
    await waitFor(() => expect(usePOSCartStore.getState().cart.map((l) => l.id)).toEqual(['p-para']));
    expect(search().value).toBe('');

    fireEvent.click(screen.getByText('Amoxil'));
    expect((await screen.findByTestId('spot-dialog')).textContent).toBe('Amoxil');
    await wedgeScan('6151100000012');
    expect(usePOSCartStore.getState().cart.find((l) => l.id === 'p-para')?.quantity).toBe(1);
  });

  it('the tab comes from the address and goes back to it with the other parameters kept', async () => {
    mount('/pos?tab=services&from=dashboard');
    await screen.findByTestId('services-tab');
    expect(screen.getByPlaceholderText('Search services (e.g. massage, styling)...')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'History' }));
    await screen.findByTestId('history-tab');
    const address = new URLSearchParams(screen.getByTestId('address').textContent ?? '');
    expect(address.get('tab')).toBe('history');
    expect(address.get('from')).toBe('dashboard');
  });

  it('without the history right the history address shows the products tab and no history tab', async () => {
    mount('/pos?tab=history', { rights: [] });
    await screen.findByTestId('products-tab');
    expect(screen.queryByTestId('history-tab')).toBeNull();
    expect(screen.queryByRole('tab', { name: 'History' })).toBeNull();
  });

  it('action=scan opens the camera once for its address, not again when the tab changes', async () => {
    mount('/pos?action=scan');
    await screen.findByText('Scan Barcode');
    press('Escape');
    await waitFor(() => expect(screen.queryByText('Scan Barcode')).toBeNull());
    fireEvent.click(screen.getByRole('tab', { name: 'Services' }));
    await screen.findByTestId('services-tab');
    expect(new URLSearchParams(screen.getByTestId('address').textContent ?? '').get('action')).toBe('scan');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText('Scan Barcode')).toBeNull();
  });
});
