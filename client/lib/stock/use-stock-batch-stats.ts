import { useQuery } from '@tanstack/react-query';
import { useCore } from '../core';
import { queryKeys } from '../query';
import { useStore } from '../store';

const DEFAULT_EXPIRY_WARNING_DAYS = 90;
const LONGEST_EXPIRY_WARNING_DAYS = 36500;

/**
 * The store's expiry warning window. The value comes from a synced row, so anything the core
 * would refuse (not a whole number, negative, absurdly long) reads as unset.
 */
export function expiryWarningDays(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= LONGEST_EXPIRY_WARNING_DAYS
    ? value
    : DEFAULT_EXPIRY_WARNING_DAYS;
}

export interface StockBatchStats {
  totalProducts: number;
  activeProducts: number;
  /** Low plus out-of-stock (critical) products. */
  lowStockCount: number;
  criticalStockCount: number;
  expiringSoonCount: number;
  expiredCount: number;
  missingExpiryCount: number;
  totalStockBatchValue: number;
  activeCategories: number;
  loading: boolean;
}

/**
 * The active store's stock statistics with its expiry warning window; every figure is 0 while
 * loading. The frame's `badge` copy is read again only in a pause between writes.
 */
export function useStockBatchStats({ badge = false }: { badge?: boolean } = {}): StockBatchStats {
  const core = useCore();
  const { storeProfile } = useStore();
  const days = expiryWarningDays(storeProfile?.expiry_warning_days);
  const query = useQuery({
    ...(badge ? queryKeys.stockBatches.badgeStats(days) : queryKeys.stockBatches.stats(days)),
    queryFn: () => core.call('getStockBatchStats', [days]),
  });
  const row = query.data;
  return {
    totalProducts: row?.total_products ?? 0,
    activeProducts: row?.active_products ?? 0,
    lowStockCount: (row?.low_stock_count ?? 0) + (row?.critical_stock_count ?? 0),
    criticalStockCount: row?.critical_stock_count ?? 0,
    expiringSoonCount: row?.expiring_soon_count ?? 0,
    expiredCount: row?.expired_count ?? 0,
    missingExpiryCount: row?.missing_expiry_count ?? 0,
    totalStockBatchValue: row?.total_stock_batch_value ?? 0,
    activeCategories: row?.active_categories ?? 0,
    loading: query.isLoading,
  };
}
