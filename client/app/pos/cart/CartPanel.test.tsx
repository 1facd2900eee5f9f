// @vitest-environment jsdom
import { act, cleanup, createEvent, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { toast } from 'sonner';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHOOSE_MARKUP_TYPE } from '../../../components/reseller';
import { direct } from '../../../lib/auth/testing/real-core';
import { INITIAL_CART_STATE, usePOSCart, usePOSCartStore, type POSCartState } from '../../../lib/cart';
import { installTestPureCore } from '../../../lib/cart/testing/pure-core';
import { buildNewCartItem, buildNewServiceCartItem, type CartLine, type PosProduct } from '../../../lib/core/pure-ops';
import { formatCurrency } from '../../../lib/format/currency';
import type { DispensingPrescription, PosCustomer } from '../types';
import { CartDrawer, CartPanel, type CartPanelProps } from './CartPanel';
import { asDesktopWidth, CUSTOMERS, mountOnTill, seededTillCore, storeContext, toastShown, toastTexts } from './testing/till-core';

const pure = await installTestPureCore();
const core = pure ? await seededTillCore() : null;

const PRODUCTS: PosProduct[] = [
  { id: 'p-para', name: 'Paracetamol', unit_price: 100, stock: 10, cost_price: 60 },
  { id: 'p-amox', name: 'Amoxicillin', unit_price: 250, stock: 2, cost_price: 150 },
  { id: 'p-zinc', name: 'Zinc', unit_price: 80, stock: 0, cost_price: 40 },
];
const product = (id: string) => PRODUCTS.find((candidate) => candidate.id === id)!;
const ADA = CUSTOMERS[0] as PosCustomer;

function line(id: string, quantity: number): CartLine {
  const built = buildNewCartItem(product(id));
  return { ...built, quantity, subtotal: built.unit_price * quantity };
}

type Callbacks = Pick<CartPanelProps, 'onCharge' | 'onPreview' | 'onViewHeld' | 'onClearRequest' | 'onSpotSource'>;

interface Setup {
  cart?: Partial<POSCartState>;
  keys?: string[];
  prescription?: DispensingPrescription | null;
  customer?: PosCustomer | null;
  profile?: Record<string, unknown>;
  vat?: number;
  drawer?: boolean;
}

interface HarnessProps {
  callbacks: Callbacks;
  prescription: DispensingPrescription | null;
  customer: PosCustomer | null;
  quantitySpy: (id: string, quantity: number) => void;
  drawer: boolean;
}

function Harness({ callbacks, prescription, customer: initial, quantitySpy, drawer }: HarnessProps) {
  const cart = usePOSCart(PRODUCTS);
  const [customer, setCustomer] = useState(initial);
  const watched = {
    ...cart,
    updateQuantity: (id: string, quantity: number) => {
      quantitySpy(id, quantity);
      cart.updateQuantity(id, quantity);
    },
  };
  const Panel = drawer ? CartDrawer : CartPanel;
  return (
    <>
      <p data-testid="chosen-customer">{customer?.id ?? 'walk-in'}</p>
      <Panel cart={watched} customer={customer} onCustomerChange={setCustomer} prescription={prescription} products={PRODUCTS} {...callbacks} />
    </>
  );
}

async function mount({ cart = {}, keys = [], prescription = null, customer = null, profile = {}, vat = 0, drawer = false }: Setup = {}) {
  usePOSCartStore.setState({ ...INITIAL_CART_STATE, ...cart });
  const callbacks = { onCharge: vi.fn(), onPreview: vi.fn(), onViewHeld: vi.fn(), onClearRequest: vi.fn(), onSpotSource: vi.fn() };
  const quantitySpy = vi.fn();
  await mountOnTill(core!, <Harness callbacks={callbacks} prescription={prescription} customer={customer} quantitySpy={quantitySpy} drawer={drawer} />, {
    keys,
    store: storeContext(profile, vat),
  });
  await screen.findByTestId(drawer ? 'cart-drawer-bar' : 'cart-panel');
  return { ...callbacks, quantitySpy };
}

const lines = () => usePOSCartStore.getState().cart;
const row = (id: string) => document.querySelector<HTMLElement>(`[data-line-id="${id}"]`)!;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

/** Focus, type, leave: how a cashier edits a field. */
function typeAndLeave(input: HTMLInputElement, text: string) {
  fireEvent.focus(input);
  fireEvent.change(input, { target: { value: text } });
  fireEvent.blur(input);
}

/** A touch moved `dx` pixels across over `ms` milliseconds of event time. */
function swipe(element: HTMLElement, dx: number, ms: number) {
  const at = (event: Event, timeStamp: number) => {
    Object.defineProperty(event, 'timeStamp', { value: timeStamp });
    fireEvent(element, event);
  };
  at(createEvent.touchStart(element, { touches: [{ clientX: 300, clientY: 20 }] }), 1000);
  at(createEvent.touchMove(element, { touches: [{ clientX: 300 + dx, clientY: 20 }] }), 1000 + ms / 2);
  at(createEvent.touchEnd(element, { changedTouches: [{ clientX: 300 + dx, clientY: 20 }] }), 1000 + ms);
}

beforeAll(() => {
  asDesktopWidth();
  // The reward list is a popover, which measures its trigger.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
beforeEach(() => direct(core!, 'setReadOnlyInspection', [false]));
afterEach(() => {
  toast.dismiss();
  cleanup();
  vi.restoreAllMocks();
  usePOSCartStore.setState({ ...INITIAL_CART_STATE });
});

describe.skipIf(!pure)('the cart panel', { timeout: 30_000 }, () => {
  it('shows the empty sale with nothing to charge', async () => {
    await mount();
    expect(screen.getByText('Current sale')).toBeTruthy();
    expect(screen.getByTestId('cart-count').textContent).toBe('0 items');
    expect(screen.getByText('Cart is empty')).toBeTruthy();
    expect(screen.getByText('Tap products to add them to the cart')).toBeTruthy();
    expect((screen.getByTestId('charge') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId('clear-cart')).toBeNull();
    expect(screen.queryByTestId('reseller-switch')).toBeNull();
  });

  it('applies a typed quantity when the field is left, and puts back what cannot be read or changes nothing', async () => {
    const { quantitySpy } = await mount({ cart: { cart: [line('p-para', 2)] } });
    const quantity = field('Quantity of PARACETAMOL');

    typeAndLeave(quantity, '5');
    expect(lines()[0]).toMatchObject({ quantity: 5, subtotal: 500 });
    expect(quantity.value).toBe('5');
    await waitFor(() => expect(row('p-para').dataset.highlighted).toBe('true'));

    quantitySpy.mockClear();
    for (const text of ['', '2.5', '5', '-']) {
      typeAndLeave(quantity, text);
      expect(quantity.value).toBe('5');
    }
    expect(quantitySpy).not.toHaveBeenCalled();

    // Beyond the shelf with selling beyond stock off: the cart refuses and the field shows the line again.
    typeAndLeave(quantity, '50');
    await toastShown('Not enough stock for that quantity');
    expect(lines()[0]?.quantity).toBe(5);
    expect(quantity.value).toBe('5');

    fireEvent.click(screen.getByLabelText('Increase PARACETAMOL'));
    fireEvent.click(screen.getByLabelText('Decrease PARACETAMOL'));
    fireEvent.click(screen.getByLabelText('Decrease PARACETAMOL'));
    expect(lines()[0]?.quantity).toBe(4);
    // The highlight of a rise lasts 1200 ms.
    await waitFor(() => expect(row('p-para').dataset.highlighted).toBeUndefined(), { timeout: 3000 });
  });

  it('lets a price-overriding cashier set a reseller unit price, and shows the list price beside it', async () => {
    await mount({ cart: { cart: [line('p-para', 2)], isResellerSale: true, markupType: 'reseller' }, keys: ['override_price'] });
    const price = field('Unit price of PARACETAMOL');
    expect(price.value).toBe('100');
    expect(row('p-para').textContent).toContain(`each (list ${formatCurrency(100)})`);

    typeAndLeave(price, '150');
    expect(lines()[0]).toMatchObject({ unit_price: 150, original_unit_price: 100, subtotal: 300 });
    typeAndLeave(price, '');
    expect(price.value).toBe('150');
    expect(lines()[0]?.unit_price).toBe(150);
  });

  it('shows a fixed price to cashiers without the override right and outside reseller sales', async () => {
    await mount({ cart: { cart: [line('p-para', 2)], isResellerSale: true, markupType: 'reseller' } });
    expect(screen.queryByLabelText('Unit price of PARACETAMOL')).toBeNull();
    expect(row('p-para').textContent).toContain(`${formatCurrency(100)} each`);
    cleanup();
    await mount({ cart: { cart: [line('p-para', 2)] }, keys: ['override_price'] });
    expect(screen.queryByLabelText('Unit price of PARACETAMOL')).toBeNull();
  });

  it('edits the discount within its limits, and a type change starts again from 0', async () => {
    await mount({ cart: { cart: [line('p-para', 2)] }, keys: ['apply_discounts'] });
    fireEvent.click(screen.getByText('+ Add discount'));
    const discount = field('Discount');
    fireEvent.click(screen.getByRole('radio', { name: '%' }));
    expect(usePOSCartStore.getState()).toMatchObject({ discountType: 'percentage', discount: 0 });

    fireEvent.change(discount, { target: { value: '150' } });
    expect(discount.value).toBe('100');
    expect(usePOSCartStore.getState().discount).toBe(100);
    fireEvent.change(discount, { target: { value: '-5' } });
    expect(usePOSCartStore.getState().discount).toBe(0);
    fireEvent.change(discount, { target: { value: '10' } });
    await waitFor(() => expect(screen.getByTestId('discount-amount').textContent).toBe(`Discount (10%)-${formatCurrency(20)}`));
    expect(screen.getByText('Subtotal')).toBeTruthy();
    expect(screen.getByTestId('cart-total').textContent).toContain(formatCurrency(180));

    fireEvent.click(screen.getByRole('radio', { name: 'Fixed' }));
    expect(usePOSCartStore.getState()).toMatchObject({ discountType: 'fixed', discount: 0 });
    expect(discount.value).toBe('0');
    fireEvent.change(discount, { target: { value: '500' } });
    expect(usePOSCartStore.getState().discount).toBe(500);

    fireEvent.click(screen.getByLabelText('Remove discount'));
    expect(usePOSCartStore.getState().discount).toBe(0);
    expect(screen.getByText('+ Add discount')).toBeTruthy();
  });

  it('shows a set discount to cashiers without apply_discounts, with nothing to edit it', async () => {
    await mount({ cart: { cart: [line('p-para', 2)], discount: 30 } });
    expect(screen.queryByText('+ Add discount')).toBeNull();
    expect(screen.queryByLabelText('Discount')).toBeNull();
    await waitFor(() => expect(screen.getByTestId('discount-amount').textContent).toBe(`Discount-${formatCurrency(30)}`));
  });

  it('refuses to charge a reseller sale without a markup type, flashing the switch, then charges once it has one', async () => {
    const { onCharge } = await mount({ cart: { cart: [line('p-para', 1)], isResellerSale: true, markupType: null } });
    const reseller = screen.getByTestId('reseller-switch');
    fireEvent.click(screen.getByTestId('charge'));
    await toastShown(CHOOSE_MARKUP_TYPE);
    expect(onCharge).not.toHaveBeenCalled();
    expect(reseller.className).toContain('ring-amber-400');
    await waitFor(() => expect(reseller.className).not.toContain('ring-amber-400'), { timeout: 4000 });

    fireEvent.click(within(reseller).getByRole('radio', { name: 'Store Markup' }));
    fireEvent.click(screen.getByTestId('charge'));
    expect(onCharge).toHaveBeenCalledTimes(1);
  });

  it('charges a normal sale at once, and hands Clear and Preview to the screen', async () => {
    const { onCharge, onClearRequest, onPreview } = await mount({ cart: { cart: [line('p-para', 1), line('p-amox', 1)] } });
    expect(screen.getByTestId('cart-count').textContent).toBe('2 items');
    await waitFor(() => expect(screen.getByTestId('charge').textContent).toBe(`Charge ${formatCurrency(350)}`));
    fireEvent.click(screen.getByTestId('charge'));
    fireEvent.click(screen.getByTestId('clear-cart'));
    fireEvent.click(screen.getByTestId('preview-quote'));
    expect([onCharge, onClearRequest, onPreview].map((fn) => fn.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it('locks the lines of a loaded prescription and sends "Edit prescription" to its form', async () => {
    await mount({ cart: { cart: [line('p-para', 2)] }, prescription: { id: 'rx-9', isRefill: false } });
    expect(screen.getByText('Cart locked to this prescription')).toBeTruthy();
    for (const label of ['Quantity of PARACETAMOL', 'Increase PARACETAMOL', 'Decrease PARACETAMOL', 'Remove PARACETAMOL']) {
      expect(screen.queryByLabelText(label)).toBeNull();
    }
    expect(screen.queryByTestId('clear-cart')).toBeNull();
    swipe(row('p-para'), -120, 100);
    expect(lines()).toHaveLength(1);

    fireEvent.click(screen.getByText('Edit prescription'));
    expect((await screen.findByTestId('location')).textContent).toBe('/prescriptions?action=add&edit_rx=rx-9');
  });

  it('removes a line by a long or quick leftward swipe, or its remove button', async () => {
    await mount({ cart: { cart: [line('p-para', 2), line('p-amox', 1), line('p-zinc', 1)] } });
    swipe(row('p-para'), -40, 400); // short and slow
    expect(lines()).toHaveLength(3);
    swipe(row('p-para'), -120, 1000); // far enough, however slow
    expect(lines().map((current) => current.id)).toEqual(['p-amox', 'p-zinc']);
    await toastShown('PARACETAMOL removed from cart');
    swipe(row('p-amox'), -40, 40); // short but quick
    expect(lines().map((current) => current.id)).toEqual(['p-zinc']);
    fireEvent.click(screen.getByLabelText('Remove ZINC'));
    expect(lines()).toEqual([]);
  });

  it('marks services, lines beyond the shelf and spot-sourced lines', async () => {
    const spot = { ...line('p-zinc', 2), is_spot_sourced: true, sourcing_cost: 55, sourcing_payment_source: 'cash_drawer' as const };
    const service = buildNewServiceCartItem({ id: 's-scan', name: 'Eye test', price: 1500 });
    const { onSpotSource } = await mount({ cart: { cart: [line('p-amox', 5), line('p-zinc', 1), service] } });
    expect(within(row('p-amox')).getByText('3 short')).toBeTruthy();
    expect(within(row('p-zinc')).getByText('Out of stock')).toBeTruthy();
    expect(within(row('s-scan')).getByText('Service')).toBeTruthy();
    expect(row('s-scan').textContent).not.toContain('Source outside');
    fireEvent.click(within(row('p-amox')).getByText('Source outside'));
    expect(onSpotSource).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'p-amox', quantity: 5 }));

    cleanup();
    const again = await mount({ cart: { cart: [spot] } });
    expect(row('p-zinc').textContent).toContain(`Cost ${formatCurrency(55)}`);
    expect(row('p-zinc').textContent).not.toContain('Source outside');
    fireEvent.click(within(row('p-zinc')).getByText('Spot Sourced'));
    expect(again.onSpotSource).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'p-zinc', is_spot_sourced: true }));
  });

  it('shows VAT with the subtotal when the store charges it', async () => {
    await mount({ cart: { cart: [line('p-para', 2)] }, vat: 7.5 });
    await waitFor(() => expect(screen.getByText('VAT (7.5%)')).toBeTruthy());
    expect(screen.getByText('Subtotal')).toBeTruthy();
    expect(screen.getByTestId('cart-total').textContent).toContain(formatCurrency(215));
  });

  it('offers the customer the rewards their unexpired points allow, and applies one as the discount', async () => {
    await mount({ cart: { cart: [line('p-para', 10)] }, customer: ADA });
    fireEvent.click(await screen.findByTestId('redeem-reward'));
    await screen.findByText('Ada has 450 pts');
    const offer = (label: string) => screen.getByText(label).closest('button') as HTMLButtonElement;
    await waitFor(() => expect(offer('₦300 Discount').disabled).toBe(false));
    expect(offer('₦300 Discount').textContent).toContain(`300 pts · -${formatCurrency(300)}`);
    expect(offer('₦500 Discount').disabled).toBe(true);
    expect(offer('Tiny treat').disabled).toBe(true);
    expect(offer('Tiny treat').textContent).toContain('Min 100 pts');
    expect(offer('Tiny treat').title).toBe('Minimum redemption is 100 points');
    expect(screen.queryByText('Free Delivery')).toBeNull();
    expect(screen.queryByText('Retired offer')).toBeNull();

    fireEvent.click(offer('₦300 Discount'));
    expect(usePOSCartStore.getState()).toMatchObject({ discount: 300, discountType: 'fixed', redeemedOption: { id: 'r-300', pointsCost: 300 } });
    expect(screen.getByTestId('redeeming').textContent).toContain('Redeeming: ₦300 Discount (300 pts)');
    expect(screen.queryByTestId('redeem-reward')).toBeNull();
    fireEvent.click(screen.getByLabelText('Remove reward'));
    expect(usePOSCartStore.getState()).toMatchObject({ discount: 0, redeemedOption: null });
    expect(await screen.findByTestId('redeem-reward')).toBeTruthy();
  });

  it('offers no reward without a customer or with loyalty off', async () => {
    await mount({ cart: { cart: [line('p-para', 1)] } });
    await act(async () => undefined);
    expect(screen.queryByTestId('redeem-reward')).toBeNull();
    cleanup();
    await mount({ cart: { cart: [line('p-para', 1)] }, customer: ADA, profile: { loyalty_program_enabled: 0 } });
    await act(async () => undefined);
    expect(screen.queryByTestId('redeem-reward')).toBeNull();
  });

  it('holds the sale, lets go of the customer and shows the held chip', async () => {
    const { onViewHeld } = await mount({ cart: { cart: [line('p-para', 1)] }, customer: ADA, keys: ['hold_sales'] });
    await act(async () => fireEvent.click(screen.getByTestId('hold-sale')));
    await toastShown('Transaction held successfully');
    expect(lines()).toEqual([]);
    expect(screen.getByTestId('chosen-customer').textContent).toBe('walk-in');
    const chip = await screen.findByTestId('held-chip');
    expect(chip.textContent).toContain('1 on hold');
    fireEvent.click(within(chip).getByText('View'));
    expect(onViewHeld).toHaveBeenCalledTimes(1);
    expect(toastTexts().some((text) => text.includes('Failed'))).toBe(false);
  });

  it('on narrow screens keeps the sale in a bar with the line count and total that opens the "Cart" drawer', async () => {
    const { onCharge } = await mount({ cart: { cart: [line('p-para', 3), line('p-amox', 1)] }, drawer: true });
    expect(screen.queryByTestId('cart-panel')).toBeNull();
    expect(screen.getByTestId('cart-drawer-count').textContent).toBe('2');
    await waitFor(() => expect(screen.getByTestId('cart-drawer-total').textContent).toBe(formatCurrency(550)));

    fireEvent.click(screen.getByTestId('cart-drawer-bar'));
    const drawer = await screen.findByRole('dialog', { name: 'Cart' });
    expect(within(drawer).getByText('Current sale')).toBeTruthy();
    fireEvent.click(within(drawer).getByTestId('charge'));
    expect(onCharge).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Cart' })).toBeNull());
  });
});
