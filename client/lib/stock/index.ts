export {
  describeOwedSettlement,
  describeStock,
  formatBackorderWarning,
  formatInsufficientStock,
  lowStockThreshold,
  stockLevel,
  type StockLevel,
} from './stock-words';
export { useStockVisibility, type StockVisibility } from './use-stock-visibility';
export { expiryWarningDays, useStockBatchStats, type StockBatchStats } from './use-stock-batch-stats';
