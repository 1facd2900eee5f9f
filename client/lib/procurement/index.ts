export * from './types';
export * from './queries';
export * from './line-ops';
export { notifySellingPriceUpdates, sellingPriceUpdateMessage } from './notify';
export { promoteDraftPurchaseOrders, promoteDraftsAsWriter, type DraftPromotion } from './promote-drafts';
export { useLineRulesReady } from './use-line-rules';
