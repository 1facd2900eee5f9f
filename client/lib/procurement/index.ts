export * from './types';
export * from './queries';
export * from './line-ops';
export { notifySellingPriceUpdates, sellingPriceUpdateMessage } from './notify';
export { promoteDraftPurchaseOrders, type DraftPromotion } from './promote-drafts';
export { useLineRulesReady } from './use-line-rules';
