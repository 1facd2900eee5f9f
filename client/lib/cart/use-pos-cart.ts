// The point-of-sale screen's view of the cart: the stored state, its figures from the core's
// money rules, and the cart actions bound to the store's switches and the user's rights.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { getPureCore, loadPageCore, subscribePureCore } from '../core/pure';
import { cartFigures, type CartFigures, type PosProduct } from '../core/pure-ops';
import { useStockVisibility } from '../stock/use-stock-visibility';
import { useStore } from '../store/store-context';
import { useDisplayName } from '../ui/display-case';
import { useHydrated } from '../ui/hooks';
import { createCartActions, type CartActions, type CartEnvironment } from './actions';
import { INITIAL_CART_STATE, clearPOSCartContents, restorePOSCart, usePOSCartView, type POSCartState } from './store';

export interface POSCart extends CartActions, CartFigures, POSCartState {
  clearCart(): void;
  restoreCart: typeof restorePOSCart;
  /** False until the page's pure core has loaded; the figures read 0 until then. */
  ready: boolean;
}

const ZERO: CartFigures = { subtotal: 0, calculatedDiscount: 0, tax: 0, total: 0 };

/** Store switches are 1 or 0; a missing row reads as the defaults. */
function flag(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  return Number(value);
}

export const cartToasts: CartEnvironment['notify'] = {
  success: (message) => void toast.success(message),
  warning: (message) => void toast.warning(message),
  error: (message) => void toast.error(message),
  undoable: (message, undo) => void toast(message, { action: { label: 'Undo', onClick: undo } }),
};

export function usePureCoreReady(): boolean {
  const core = useSyncExternalStore(subscribePureCore, getPureCore, getPureCore);
  useEffect(() => {
    if (!core) void loadPageCore().catch(() => undefined);
  }, [core]);
  return core !== null;
}

export function usePOSCart(products: readonly PosProduct[]): POSCart {
  const hydrated = useHydrated();
  const ready = usePureCoreReady();
  const state = usePOSCartView();
  const { storeProfile, vatPercentage } = useStore();
  const { canSeeQuantities } = useStockVisibility();
  const displayName = useDisplayName();

  const allowSaleWithoutStock = flag(storeProfile?.allow_sale_without_stock) === 1;
  const loyaltyOn = flag(storeProfile?.loyalty_program_enabled) !== 0;

  // The actions read the latest screen facts at each tap, so one set serves every render.
  const facts = useRef({ products, allowSaleWithoutStock, canSeeQuantities, displayName });
  facts.current = { products, allowSaleWithoutStock, canSeeQuantities, displayName };
  const actions = useMemo(
    () =>
      createCartActions({
        products: () => facts.current.products,
        allowSaleWithoutStock: () => facts.current.allowSaleWithoutStock,
        canSeeQuantities: () => facts.current.canSeeQuantities,
        displayName: (name) => facts.current.displayName(name),
        notify: cartToasts,
      }),
    [],
  );

  // Prices follow the catalogue whenever the list or the cart changes.
  useEffect(() => {
    if (ready && hydrated && products.length > 0) actions.repriceFromCatalog();
  }, [actions, ready, hydrated, products, state.cart]);

  // A reward cannot stay on a sale once the store has switched loyalty off.
  useEffect(() => {
    if (hydrated && !loyaltyOn && state.redeemedOption) actions.clearRedemption();
  }, [actions, hydrated, loyaltyOn, state.redeemedOption]);

  const vat = Number(vatPercentage) || 0;
  const figures = useMemo(
    () => (ready && hydrated ? cartFigures(state.cart, state.discount, state.discountType, vat) : ZERO),
    [ready, hydrated, state.cart, state.discount, state.discountType, vat],
  );

  const shown: POSCartState = hydrated ? state : INITIAL_CART_STATE;
  // One object while nothing in it changed, so a screen redrawn for other reasons (a dialog
  // opening) can leave what shows the cart alone.
  return useMemo(
    () => ({
      ...actions,
      ...figures,
      cart: shown.cart,
      discount: shown.discount,
      discountType: shown.discountType,
      redeemedOption: shown.redeemedOption,
      isResellerSale: shown.isResellerSale,
      markupType: shown.markupType,
      clearCart: clearPOSCartContents,
      restoreCart: restorePOSCart,
      ready,
    }),
    [actions, figures, shown, ready],
  );
}
