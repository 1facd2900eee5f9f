export { createCartActions, type CartActions, type CartEnvironment, type CartNotifier, type RedemptionOption } from './actions';
export {
  INITIAL_CART_STATE,
  clearPOSCartContents,
  clearPOSCartStorage,
  restorePOSCart,
  usePOSCartStore,
  type MarkupType,
  type POSCartState,
  type RedeemedOption,
} from './store';
export { cartToasts, usePOSCart, usePureCoreReady, type POSCart } from './use-pos-cart';
