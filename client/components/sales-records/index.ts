export { LinePriceNote, PriceAdjustmentBadge } from './price-notes';
export { RecentSalesTab, type RecentSalesTabProps } from './RecentSalesTab';
export { TransactionDetailsDialog, type PrintKind, type TransactionDetailsDialogProps } from './TransactionDetailsDialog';
export { TransactionSummaryGrid } from './TransactionSummaryGrid';
export { saleInstant } from './sale-dates';
