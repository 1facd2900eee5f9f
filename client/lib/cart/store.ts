// The till's cart as device state: the lines, the discount or loyalty reward, and the reseller
// mode, kept in local storage so a reload, a lock or a restart keeps the sale being rung up.
import { useSyncExternalStore } from 'react';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import type { CartLine, DiscountType } from '../core/pure-ops';
import { STORAGE_KEYS } from '../storage/keys';
import { afterNextPaint } from './after-paint';

export type MarkupType = 'reseller' | 'store';

/** The loyalty reward applied to the cart. */
export interface RedeemedOption {
  id: string;
  label: string;
  pointsCost: number;
  discountValue: number;
}

export interface POSCartState {
  cart: CartLine[];
  discount: number;
  discountType: DiscountType;
  redeemedOption: RedeemedOption | null;
  isResellerSale: boolean;
  markupType: MarkupType | null;
}

export interface POSCartStore extends POSCartState {
  setCart(cart: CartLine[]): void;
  setDiscount(discount: number): void;
  setDiscountType(discountType: DiscountType): void;
  setRedeemedOption(option: RedeemedOption | null): void;
  setIsResellerSale(isResellerSale: boolean): void;
  setMarkupType(markupType: MarkupType | null): void;
}

export const INITIAL_CART_STATE: POSCartState = {
  cart: [],
  discount: 0,
  discountType: 'fixed',
  redeemedOption: null,
  isResellerSale: false,
  markupType: null,
};

// Where storage is missing (a test process), the cart lives in memory only.
const memory = new Map<string, string>();
const fallbackStorage = {
  getItem: (key: string) => memory.get(key) ?? null,
  setItem: (key: string, value: string) => void memory.set(key, value),
  removeItem: (key: string) => void memory.delete(key),
};

function cartStorage() {
  try {
    if (typeof localStorage !== 'undefined' && localStorage) return localStorage;
  } catch {
    // storage refused (privacy mode): keep the cart in memory
  }
  return fallbackStorage;
}

export const usePOSCartStore = create<POSCartStore>()(
  persist(
    (set) => ({
      ...INITIAL_CART_STATE,
      setCart: (cart) => set({ cart }),
      setDiscount: (discount) => set({ discount }),
      setDiscountType: (discountType) => set({ discountType }),
      setRedeemedOption: (redeemedOption) => set({ redeemedOption }),
      setIsResellerSale: (isResellerSale) => set({ isResellerSale }),
      setMarkupType: (markupType) => set({ markupType }),
    }),
    {
      name: STORAGE_KEYS.posCart,
      storage: createJSONStorage(cartStorage),
      partialize: ({ cart, discount, discountType, redeemedOption, isResellerSale, markupType }) => ({
        cart,
        discount,
        discountType,
        redeemedOption,
        isResellerSale,
        markupType,
      }),
      // A stored cart from a damaged or older save must not break the till: fields of the
      // wrong type fall back to the empty cart's.
      merge: (persisted, current) => ({ ...current, ...readPersisted(persisted) }),
    },
  ),
);

function readPersisted(value: unknown): Partial<POSCartState> {
  if (typeof value !== 'object' || value === null) return {};
  const stored = value as Record<string, unknown>;
  const state: Partial<POSCartState> = {};
  if (Array.isArray(stored.cart)) {
    state.cart = stored.cart.filter(
      (line): line is CartLine => typeof line === 'object' && line !== null && typeof (line as CartLine).id === 'string',
    );
  }
  if (typeof stored.discount === 'number' && Number.isFinite(stored.discount)) state.discount = stored.discount;
  if (stored.discountType === 'fixed' || stored.discountType === 'percentage') state.discountType = stored.discountType;
  if (stored.redeemedOption === null || (typeof stored.redeemedOption === 'object' && typeof (stored.redeemedOption as RedeemedOption).id === 'string')) {
    state.redeemedOption = stored.redeemedOption as RedeemedOption | null;
  }
  if (typeof stored.isResellerSale === 'boolean') state.isResellerSale = stored.isResellerSale;
  if (stored.markupType === null || stored.markupType === 'reseller' || stored.markupType === 'store') state.markupType = stored.markupType;
  return state;
}

/**
 * Replaces the lines (a recalled held sale, a loaded prescription); the reward always goes, and
 * the discount, its type and the reseller mode change only when given.
 */
export function restorePOSCart(
  lines: CartLine[],
  discount?: number,
  discountType?: DiscountType,
  reseller?: { isResellerSale: boolean; markupType: MarkupType | null },
): void {
  usePOSCartStore.setState({
    cart: lines,
    redeemedOption: null,
    ...(discount !== undefined ? { discount } : {}),
    ...(discountType !== undefined ? { discountType } : {}),
    ...(reseller ? { isResellerSale: reseller.isResellerSale, markupType: reseller.markupType } : {}),
  });
}

/** Empties the cart after a sale or on "Clear Cart?"; the discount type the cashier chose stays. */
export function clearPOSCartContents(): void {
  usePOSCartStore.setState({ cart: [], discount: 0, redeemedOption: null, isResellerSale: false, markupType: null });
}

// The cart as the till draws it. After a sale the store (and with it storage and every reader)
// is emptied at once, but the till keeps drawing the sold lines until the receipt is on screen:
// redrawing the till first would hold the receipt back by a whole redraw of the catalogue.
let heldView: POSCartStore | null = null;
const viewListeners = new Set<() => void>();

function subscribeView(listener: () => void) {
  viewListeners.add(listener);
  const unsubscribe = usePOSCartStore.subscribe(listener);
  return () => {
    viewListeners.delete(listener);
    unsubscribe();
  };
}

const viewSnapshot = () => heldView ?? usePOSCartStore.getState();

/** The cart the till shows: the store's, except while a sale's receipt is being painted. */
export function usePOSCartView(): POSCartStore {
  return useSyncExternalStore(subscribeView, viewSnapshot, viewSnapshot);
}

/** Empties the cart after a sale: in the store and storage now, on the till after the next paint. */
export function clearPOSCartAfterSale(): void {
  heldView ??= usePOSCartStore.getState();
  clearPOSCartContents();
  afterNextPaint(() => {
    if (heldView === null) return;
    heldView = null;
    for (const listener of [...viewListeners]) listener();
  });
}

/** Empties the cart for another user or store: nothing of the last sale stays. */
export function clearPOSCartStorage(): void {
  usePOSCartStore.setState({ ...INITIAL_CART_STATE });
}
