import { beforeEach, describe, expect, it } from 'vitest';
import type { PosProduct } from '../core/pure-ops';
import { mapStorage } from '../testing/map-storage';
import { createCartActions, type CartEnvironment } from './actions';
import { usePOSCartStore } from './store';
import { installTestPureCore } from './testing/pure-core';

Object.assign(globalThis, { localStorage: mapStorage() });
const pure = await installTestPureCore();

interface Notice {
  kind: 'success' | 'warning' | 'error' | 'undoable';
  message: string;
  undo?: () => void;
}

function till(products: PosProduct[], { allow = false, seen = true } = {}) {
  const notices: Notice[] = [];
  const env: CartEnvironment = {
    products: () => products,
    allowSaleWithoutStock: () => allow,
    canSeeQuantities: () => seen,
    displayName: (name) => name ?? '',
    notify: {
      success: (message) => void notices.push({ kind: 'success', message }),
      warning: (message) => void notices.push({ kind: 'warning', message }),
      error: (message) => void notices.push({ kind: 'error', message }),
      undoable: (message, undo) => void notices.push({ kind: 'undoable', message, undo }),
    },
  };
  return { actions: createCartActions(env), notices, cart: () => usePOSCartStore.getState().cart, state: () => usePOSCartStore.getState() };
}

const product = (id: string, stock: number, price = 100, extra: Partial<PosProduct> = {}): PosProduct => ({
  id,
  name: id,
  unit_price: price,
  stock,
  reorder_level: 5,
  cost_price: 60,
  ...extra,
});

describe.skipIf(!pure)('the till cart', () => {
  beforeEach(() => {
    usePOSCartStore.setState({ cart: [], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null });
  });

  it('adding a product twice gives one line of two', () => {
    const { actions, cart, notices } = till([product('p', 10)]);
    actions.addToCart(product('p', 10));
    actions.addToCart(product('p', 10));
    expect(cart().map((l) => [l.id, l.quantity, l.subtotal])).toEqual([['p', 2, 200]]);
    expect(notices[0]).toEqual({ kind: 'success', message: 'p added to cart' });
  });

  it.each([
    [true, 'Insufficient stock — only 3 units available'],
    [false, 'Not enough stock for that quantity'],
  ])('without selling beyond stock a tap past the shelf warns and keeps the quantity (quantities seen: %s)', (seen, message) => {
    const p = product('p', 3);
    const { actions, cart, notices } = till([p], { seen });
    for (let i = 0; i < 4; i += 1) actions.addToCart(p);
    expect(cart()[0]?.quantity).toBe(3);
    expect(notices.at(-1)).toEqual({ kind: 'warning', message });
  });

  it('selling beyond stock warns once, when the line first passes the shelf', () => {
    const p = product('p', 3);
    const { actions, notices } = till([p], { allow: true });
    actions.addToCart(p);
    actions.updateQuantity('p', 3);
    actions.updateQuantity('p', 5);
    actions.updateQuantity('p', 6);
    expect(notices.filter((n) => n.kind === 'warning').map((n) => n.message)).toEqual([
      'Only 3 in stock. 2 will be recorded as owed until stock is received.',
    ]);
  });

  it.each([
    [{ allow: true }, 'warning', 'Nothing in stock. 1 will be recorded as owed until stock is received.', 1],
    [{ allow: false }, 'error', 'This item is out of stock', 0],
  ])('a product with no stock (%j)', (options, kind, message, lines) => {
    const p = product('p', 0);
    const { actions, cart, notices } = till([p], options);
    actions.addToCart(p);
    expect(notices).toEqual([{ kind, message }]);
    expect(cart()).toHaveLength(lines);
  });

  it('a spot-sourced add needs no stock and says so', () => {
    const p = product('p', 0);
    const { actions, cart, notices } = till([p]);
    actions.addToCart(p, { isSpotSourced: true, sourcingCost: 70, quantity: 2, sellingPrice: 120 });
    expect(cart()[0]).toMatchObject({ id: 'p', quantity: 2, unit_price: 120, original_unit_price: 100, is_spot_sourced: true, sourcing_cost: 70 });
    expect(notices).toEqual([{ kind: 'success', message: 'p added as spot-sourced' }]);
  });

  it('removing offers an undo that brings the line back once', () => {
    const p = product('p', 5);
    const { actions, cart, notices } = till([p]);
    actions.addToCart(p);
    actions.updateQuantity('p', 0);
    const undo = notices.find((n) => n.kind === 'undoable');
    expect(undo?.message).toBe('p removed from cart');
    undo?.undo?.();
    undo?.undo?.();
    expect(cart().map((l) => l.id)).toEqual(['p']);
  });

  it('services take any quantity and join their existing line', () => {
    const { actions, cart, notices } = till([]);
    actions.addServiceToCart({ id: 's', name: 'Injection', price: 500 });
    actions.addServiceToCart({ id: 's', name: 'Injection', price: 500 }, 2);
    expect(cart().map((l) => [l.id, l.item_type, l.quantity, l.subtotal])).toEqual([['s', 'service', 3, 1500]]);
    expect(notices).toEqual([{ kind: 'success', message: 'Injection added to cart' }]);
  });

  it('a catalogue price change keeps a reseller markup; a cost-only change updates without a toast', () => {
    const products = [product('p', 10, 100)];
    const { actions, cart, notices } = till(products);
    actions.addToCart(products[0]!);
    actions.updateUnitPrice('p', 150);
    products[0] = product('p', 10, 120);
    expect(actions.repriceFromCatalog()).toBe(true);
    expect(cart()[0]).toMatchObject({ unit_price: 170, original_unit_price: 120, subtotal: 170 });
    expect(notices.at(-1)).toEqual({ kind: 'warning', message: 'Price updated from the catalog: p' });

    const before = notices.length;
    products[0] = product('p', 10, 120, { cost_price: 75 });
    expect(actions.repriceFromCatalog()).toBe(true);
    expect(cart()[0]?.cost_price).toBe(75);
    expect(notices).toHaveLength(before);
    expect(actions.repriceFromCatalog()).toBe(false);
  });

  it('a reward replaces a manual discount, and a new discount drops the reward', () => {
    const { actions, state } = till([]);
    actions.setDiscountType('percentage');
    actions.setDiscount(10);
    actions.redeemReward({ id: 'r1', label: '500 off', points_cost: 200, discount_value: 500 });
    expect(state()).toMatchObject({ discount: 500, discountType: 'fixed', redeemedOption: { id: 'r1', pointsCost: 200, discountValue: 500 } });
    actions.setDiscount(50);
    expect(state()).toMatchObject({ discount: 50, redeemedOption: null });
  });

  it('reverting a split spot line removes only that line', () => {
    const p = product('p', 2);
    const { actions, cart } = till([p]);
    actions.addToCart(p);
    actions.updateSpotSourcing('p', { isSpotSourced: true, sourcingCost: 80, sellingPrice: 130 }, { isSplit: true, shelfQuantity: 2, spotQuantity: 3 });
    expect(cart().map((l) => [l.id, l.quantity])).toEqual([['p', 2], ['p:spot_sourced', 3]]);
    actions.updateSpotSourcing('p:spot_sourced', null);
    expect(cart().map((l) => l.id)).toEqual(['p']);
  });

  it('turning reseller mode off restores list prices on every line', () => {
    const products = [product('a', 10, 100), product('b', 10, 40)];
    const { actions, cart, state } = till(products);
    actions.addToCart(products[0]!);
    actions.addToCart(products[1]!);
    actions.setIsResellerSale(true);
    actions.setMarkupType('reseller');
    actions.updateUnitPrice('a', 130);
    actions.updateUnitPrice('b', -5);
    expect(cart().map((l) => l.unit_price)).toEqual([130, 0]);
    actions.setIsResellerSale(false);
    expect(cart().map((l) => [l.unit_price, l.subtotal])).toEqual([[100, 100], [40, 40]]);
    expect(state().markupType).toBeNull();
  });
});
