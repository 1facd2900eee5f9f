// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mapStorage } from '../testing/map-storage';

const KEY = 'pos-cart-storage';
const line = (id: string) => ({ id, name: id, quantity: 1, unit_price: 100, original_unit_price: 100, subtotal: 100 });

describe('the cart emptied by a sale', () => {
  beforeEach(() => {
    vi.resetModules();
    Object.assign(globalThis, { localStorage: mapStorage() });
  });

  it('after a sale the store and storage empty at once, the till view after the paint', async () => {
    vi.useFakeTimers();
    try {
      const { usePOSCartStore, clearPOSCartAfterSale, usePOSCartView } = await import('./store');
      usePOSCartStore.getState().setCart([line('sold')]);
      const view = renderHook(() => usePOSCartView().cart.map((l) => l.id));

      act(() => clearPOSCartAfterSale());
      // A reload or the next sale's request reads the emptied cart straight away.
      expect(usePOSCartStore.getState().cart).toEqual([]);
      expect(JSON.parse(localStorage.getItem(KEY) ?? '{}').state.cart).toEqual([]);
      expect(view.result.current).toEqual(['sold']);

      await act(async () => vi.advanceTimersByTimeAsync(100));
      expect(view.result.current).toEqual([]);
      // A line added after the sale shows as usual.
      act(() => usePOSCartStore.getState().setCart([line('next')]));
      expect(view.result.current).toEqual(['next']);
      view.unmount();
    } finally {
      vi.useRealTimers();
    }
  });
});
