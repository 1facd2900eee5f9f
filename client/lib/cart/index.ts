export { afterNextPaint } from './after-paint';
export { createCartActions, type CartActions, type CartEnvironment, type CartNotifier, type RedemptionOption } from './actions';
export {
  INITIAL_CART_STATE,
  clearPOSCartAfterSale,
  clearPOSCartContents,
  clearPOSCartStorage,
  restorePOSCart,
  usePOSCartStore,
  usePOSCartView,
  type MarkupType,
  type POSCartState,
  type RedeemedOption,
} from './store';
export { cartToasts, usePOSCart, usePureCoreReady, type POSCart } from './use-pos-cart';
