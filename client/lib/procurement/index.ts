export * from './types';
export * from './queries';
export * from './line-ops';
export { notifySellingPriceUpdates, sellingPriceUpdateMessage } from './notify';
export { promoteDraftPurchaseOrders } from './promote-drafts';
