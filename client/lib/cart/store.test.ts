import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mapStorage } from '../testing/map-storage';

const KEY = 'pos-cart-storage';
const line = (id: string, quantity = 1) => ({ id, name: id, quantity, unit_price: 100, original_unit_price: 100, subtotal: 100 * quantity });

async function freshPage() {
  vi.resetModules();
  return import('./store');
}

describe('the persisted cart', () => {
  beforeEach(() => {
    Object.assign(globalThis, { localStorage: mapStorage() });
  });

  it('survives a reload with every field', async () => {
    const first = await freshPage();
    first.usePOSCartStore.getState().setCart([line('p-1', 2), line('p-2')]);
    first.usePOSCartStore.setState({ discount: 10, discountType: 'percentage', isResellerSale: true, markupType: 'store' });

    const reloaded = await freshPage();
    const state = reloaded.usePOSCartStore.getState();
    expect(state.cart.map((l) => [l.id, l.quantity])).toEqual([['p-1', 2], ['p-2', 1]]);
    expect([state.discount, state.discountType, state.isResellerSale, state.markupType]).toEqual([10, 'percentage', true, 'store']);
  });

  it.each([
    ['not JSON', 'not json {'],
    ['wrong types', JSON.stringify({ state: { cart: 'x', discount: 'ten', discountType: 'bogus', markupType: 7 }, version: 0 })],
    ['lines without ids', JSON.stringify({ state: { cart: [{ name: 'x' }, null] }, version: 0 })],
  ])('a stored cart with %s opens as an empty cart', async (_, stored) => {
    localStorage.setItem(KEY, stored);
    const { usePOSCartStore, INITIAL_CART_STATE } = await freshPage();
    const { cart, discount, discountType, redeemedOption, isResellerSale, markupType } = usePOSCartStore.getState();
    expect({ cart, discount, discountType, redeemedOption, isResellerSale, markupType }).toEqual(INITIAL_CART_STATE);
  });

  it('restores, empties and clears as the till and the clean-up need', async () => {
    const { usePOSCartStore, restorePOSCart, clearPOSCartContents, clearPOSCartStorage } = await freshPage();
    const reward = { id: 'r', label: 'R', pointsCost: 100, discountValue: 50 };
    usePOSCartStore.setState({ discount: 50, discountType: 'percentage', redeemedOption: reward, isResellerSale: true, markupType: 'reseller' });

    restorePOSCart([line('held')]);
    let s = usePOSCartStore.getState();
    expect([s.cart.length, s.redeemedOption, s.discount, s.discountType, s.isResellerSale]).toEqual([1, null, 50, 'percentage', true]);

    restorePOSCart([line('rx')], 5, 'fixed', { isResellerSale: false, markupType: null });
    s = usePOSCartStore.getState();
    expect([s.cart[0]?.id, s.discount, s.discountType, s.isResellerSale, s.markupType]).toEqual(['rx', 5, 'fixed', false, null]);

    usePOSCartStore.setState({ discountType: 'percentage', discount: 10 });
    clearPOSCartContents();
    s = usePOSCartStore.getState();
    expect([s.cart, s.discount, s.discountType]).toEqual([[], 0, 'percentage']);

    clearPOSCartStorage();
    expect(usePOSCartStore.getState().discountType).toBe('fixed');
    expect(JSON.parse(localStorage.getItem(KEY) ?? '{}').state.cart).toEqual([]);
  });

  it('the sign-in clean-up empties the open page cart, not only its stored copy', async () => {
    const { usePOSCartStore } = await freshPage();
    const { clearLocalDrafts } = await import('../auth/drafts');
    usePOSCartStore.getState().setCart([line('p-1')]);
    await clearLocalDrafts({ preserveStoreAudit: true, preserveStoreAdjustment: true });
    expect(usePOSCartStore.getState().cart).toEqual([]);
    // The next change writes an empty cart, never the old lines.
    usePOSCartStore.getState().setDiscount(1);
    expect(JSON.parse(localStorage.getItem(KEY) ?? '{}').state.cart).toEqual([]);
  });
});
