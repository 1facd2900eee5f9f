// @vitest-environment jsdom
// The spot-sourcing dialog over the page's real pure core: what it shows as the cashier types,
// and the sourcing it hands the cart.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import { usePOSCart, usePOSCartStore, type POSCart } from '../../../lib/cart';
import { installTestPureCore } from '../../../lib/cart/testing/pure-core';
import type { CartLine, PosProduct } from '../../../lib/core/pure-ops';
import { formatCurrency } from '../../../lib/format/currency';
import { mapStorage } from '../../../lib/testing/map-storage';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import { SpotSourcingDialog } from './SpotSourcingDialog';

Object.assign(globalThis, { localStorage: mapStorage() });
const pure = await installTestPureCore();

const product: PosProduct = { id: 'p-amox', name: 'Amoxil 500mg', unit_price: 150, stock: 0, cost_price: 90, reorder_level: 5 };
const shelfLine: CartLine = {
  ...product,
  stock: 2,
  quantity: 5,
  unit_price: 150,
  original_unit_price: 150,
  subtotal: 750,
};
const sourcedLine: CartLine = {
  ...shelfLine,
  stock: 0,
  quantity: 3,
  unit_price: 180,
  subtotal: 540,
  is_spot_sourced: true,
  sourcing_cost: 120,
  sourcing_payment_source: 'external',
  sourcing_partner: 'Corner Pharmacy',
};

function spyCart() {
  return { ready: true, addToCart: vi.fn(), updateSpotSourcing: vi.fn() };
}

interface Mount {
  product?: PosProduct | null;
  line?: CartLine | null;
  cart?: ReturnType<typeof spyCart>;
}

function mount({ product: tapped = null, line = null, cart = spyCart() }: Mount) {
  const onAdded = vi.fn();
  let setOpen: (open: boolean) => void = () => undefined;
  function Harness() {
    const [open, set] = useState(true);
    setOpen = set;
    return (
      <>
        <span data-testid="open">{open ? 'open' : 'closed'}</span>
        <SpotSourcingDialog open={open} onOpenChange={set} product={tapped} line={line} cart={cart as unknown as POSCart} onAdded={onAdded} />
      </>
    );
  }
  render(<Harness />);
  return {
    cart,
    onAdded,
    reopen() {
      act(() => setOpen(false));
      act(() => setOpen(true));
    },
  };
}

const field = (id: string) => screen.getByTestId(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
const summary = () => screen.getByTestId('spot-summary').textContent ?? '';
const profitText = () => screen.getByTestId('spot-profit').textContent ?? '';
const isOpen = () => screen.getByTestId('open').textContent === 'open';
const checked = (label: string) => (screen.getByLabelText(new RegExp(label)) as HTMLInputElement).checked;

describe.skipIf(!pure)('the spot-sourcing dialog', { timeout: 30_000 }, () => {
  afterEach(cleanup);

  it('opens for a tapped product with its price, its cost and the till paying', () => {
    mount({ product });
    expect(screen.getByText('Spot Sourcing (External Sourcing)')).toBeTruthy();
    expect(screen.getByText('Shelf Stock: 0 units')).toBeTruthy();
    expect(screen.getByText(`List Price: ${formatCurrency(150)}`)).toBeTruthy();
    expect([field('spot-quantity').value, field('spot-selling-price').value, field('spot-sourcing-cost').value, field('spot-partner').value]).toEqual([
      '1',
      '150',
      '90',
      '',
    ]);
    expect(checked('Till Cash Drawer')).toBe(true);
    expect(screen.getByText('Deducts from drawer cash. Register balances automatically at close.')).toBeTruthy();
    expect(screen.getByText('Paid on supplier credit or out-of-pocket. No cash taken from till.')).toBeTruthy();
    expect(screen.getByText('Cancel')).toBeTruthy();
    expect(screen.queryByText('Revert to Shelf')).toBeNull();
    expect(screen.getByText('Add to Cart as Spot Sourced')).toBeTruthy();
    expect(summary()).toContain(`Selling Price:${formatCurrency(150)} each`);
    expect(summary()).toContain(`Sourcing Cost:${formatCurrency(90)} each`);
    expect(profitText()).toBe(`Estimated Profit:+${formatCurrency(60)} (40.0% margin)`);
  });

  it('opens for a spot-sourced line with its own figures, and every opening starts afresh', () => {
    const { reopen } = mount({ line: sourcedLine, product });
    expect(screen.getByText('Edit Spot Sourcing')).toBeTruthy();
    expect(screen.getByText(`List Price: ${formatCurrency(180)}`)).toBeTruthy();
    const values = () => [field('spot-quantity').value, field('spot-selling-price').value, field('spot-sourcing-cost').value, field('spot-partner').value];
    expect(values()).toEqual(['3', '180', '120', 'Corner Pharmacy']);
    expect(checked('Owner Credit / External')).toBe(true);
    expect(screen.getByText('Revert to Shelf')).toBeTruthy();
    expect(screen.getByText('Save Spot Sourcing')).toBeTruthy();

    type('spot-quantity', '9');
    type('spot-partner', 'Someone else');
    fireEvent.click(screen.getByLabelText(/Till Cash Drawer/));
    reopen();
    expect(values()).toEqual(['3', '180', '120', 'Corner Pharmacy']);
    expect(checked('Owner Credit / External')).toBe(true);
  });

  it('a line without sourcing starts from its cost, else the product cost, else 0', () => {
    mount({ line: { ...shelfLine, cost_price: null }, product: { ...product, cost_price: null } });
    expect(field('spot-sourcing-cost').value).toBe('0');
    cleanup();
    mount({ line: { ...shelfLine, cost_price: null }, product });
    expect(field('spot-sourcing-cost').value).toBe('90');
  });

  it.each([
    ['more than the shelf holds', { line: shelfLine }, '5', true],
    ['no more than the shelf holds', { line: shelfLine }, '2', false],
    ['an empty shelf', { line: { ...shelfLine, stock: 0 } }, '5', false],
    ['a line already sourced', { line: { ...sourcedLine, stock: 2 } }, '5', false],
  ])('offers the split allocation only for %s', (_case, setup, quantity, offered) => {
    mount(setup);
    type('spot-quantity', quantity);
    expect(screen.queryByTestId('spot-allocation') !== null).toBe(offered);
    if (offered) {
      expect(screen.getByText(`Inventory Allocation (2 on shelf, ${quantity} requested)`)).toBeTruthy();
      expect(checked('Split Allocation')).toBe(true);
      expect(screen.getByText('Sell 2 from shelf; source 3 outside.')).toBeTruthy();
      expect(screen.getByText('Keep shelf stock untouched (damaged or reserved).')).toBeTruthy();
    }
  });

  it('with a split: the three summary lines, the profit, and a shelf part and a spot part for the cart', () => {
    const { cart } = mount({ line: shelfLine });
    type('spot-selling-price', '160');
    type('spot-sourcing-cost', '110');
    expect(summary()).toContain(`Shelf allocation (2 units):${formatCurrency(300)}`);
    expect(summary()).toContain(`Spot sourced (3 units):${formatCurrency(480)}`);
    expect(summary()).toContain(`External cash payout:${formatCurrency(330)}`);
    // 2 × (160 − 90) + 3 × (160 − 110); margin (160 − 110) / 160
    expect(profitText()).toBe(`Estimated Profit:+${formatCurrency(290)} (31.3% margin)`);
    type('spot-partner', '  Corner Pharmacy  ');
    fireEvent.click(screen.getByLabelText(/Owner Credit/));
    fireEvent.click(screen.getByText('Save Spot Sourcing'));
    expect(cart.updateSpotSourcing).toHaveBeenCalledWith(
      'p-amox',
      { isSpotSourced: true, sourcingCost: 110, paymentSource: 'external', partner: 'Corner Pharmacy', quantity: 3, sellingPrice: 160 },
      { isSplit: true, shelfQuantity: 2, spotQuantity: 3 },
    );
  });

  it('sourcing all outside: plain summary, the whole quantity, no split', () => {
    const { cart } = mount({ line: shelfLine });
    fireEvent.click(screen.getByLabelText(/Source All Outside/));
    expect(summary()).toContain('Selling Price:');
    expect(profitText()).toBe(`Estimated Profit:+${formatCurrency(300)} (40.0% margin)`);
    fireEvent.click(screen.getByText('Save Spot Sourcing'));
    expect(cart.updateSpotSourcing).toHaveBeenCalledWith(
      'p-amox',
      { isSpotSourced: true, sourcingCost: 90, paymentSource: 'cash_drawer', quantity: 5, sellingPrice: 150 },
      undefined,
    );
  });

  it.each([
    ['a loss', '3', '100', '130', formatCurrency(-90), '-30.0'],
    ['a free item', '2', '0', '50', formatCurrency(-100), '0.0'],
    ['unreadable figures', 'x', 'abc', '', `+${formatCurrency(0)}`, '0.0'],
    ['a part quantity', '2.7', '100', '40', `+${formatCurrency(120)}`, '60.0'],
  ])('reads %s', (_case, quantity, price, cost, profit, margin) => {
    mount({ product });
    type('spot-quantity', quantity);
    type('spot-selling-price', price);
    type('spot-sourcing-cost', cost);
    expect(profitText()).toBe(`Estimated Profit:${profit} (${margin}% margin)`);
  });

  it('adds a tapped product with the quantity and price typed, then lets the screen clear its search', () => {
    const { cart, onAdded } = mount({ product });
    type('spot-quantity', '4');
    type('spot-selling-price', '175');
    type('spot-partner', '   ');
    fireEvent.click(screen.getByText('Add to Cart as Spot Sourced'));
    expect(cart.addToCart).toHaveBeenCalledWith(product, {
      isSpotSourced: true,
      sourcingCost: 90,
      paymentSource: 'cash_drawer',
      quantity: 4,
      sellingPrice: 175,
    });
    expect(onAdded).toHaveBeenCalledTimes(1);
    expect(isOpen()).toBe(false);
  });

  it('reverts a sourced line to the shelf, and "Cancel" changes nothing', () => {
    const first = mount({ line: sourcedLine });
    fireEvent.click(screen.getByText('Revert to Shelf'));
    expect(first.cart.updateSpotSourcing).toHaveBeenCalledWith('p-amox', null);
    expect(isOpen()).toBe(false);
    cleanup();
    const second = mount({ line: shelfLine });
    fireEvent.click(screen.getByText('Cancel'));
    expect(second.cart.updateSpotSourcing).not.toHaveBeenCalled();
    expect(isOpen()).toBe(false);
  });
});

// The same dialog on the real cart: the split reaches the stored lines.
describe.skipIf(!pure)('the spot-sourcing dialog on the till cart', { timeout: 30_000 }, () => {
  const store = { storeProfile: { id: 'store-1', allow_sale_without_stock: 0 }, vatPercentage: 0 } as unknown as StoreContextValue;
  const auth = { user: { id: 'u1' }, held: { userId: 'u1', keys: ['view_stock_quantities'], everyKey: false } } as unknown as AuthContextValue;
  const shelfProduct: PosProduct = { ...product, stock: 2 };

  beforeEach(() => {
    usePOSCartStore.setState({ cart: [], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null });
  });
  afterEach(cleanup);

  function Till() {
    const cart = usePOSCart([shelfProduct]);
    const [line, setLine] = useState<CartLine | null>(null);
    return (
      <>
        <button type="button" onClick={() => cart.addToCart(shelfProduct)}>
          tap
        </button>
        <button type="button" onClick={() => setLine(cart.cart[0] ?? null)}>
          source
        </button>
        <SpotSourcingDialog open={line !== null} onOpenChange={(open) => !open && setLine(null)} product={null} line={line} cart={cart} onAdded={() => undefined} />
      </>
    );
  }

  it('splits a line between the shelf and an outside source', async () => {
    render(
      <StoreContext.Provider value={store}>
        <AuthContext.Provider value={auth}>
          <Till />
        </AuthContext.Provider>
      </StoreContext.Provider>,
    );
    fireEvent.click(await screen.findByText('tap'));
    fireEvent.click(screen.getByText('tap'));
    fireEvent.click(screen.getByText('source'));
    await screen.findByTestId('spot-sourcing-dialog');
    type('spot-quantity', '5');
    type('spot-sourcing-cost', '100');
    fireEvent.click(screen.getByText('Save Spot Sourcing'));
    expect(usePOSCartStore.getState().cart.map((l) => [l.id, l.quantity, l.unit_price, l.is_spot_sourced ?? false, l.sourcing_cost ?? null])).toEqual([
      ['p-amox', 2, 150, false, null],
      ['p-amox:spot_sourced', 3, 150, true, 100],
    ]);
  });
});
