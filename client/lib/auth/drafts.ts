// Device-local work that must not follow a till from one user or store to another: the
// point-of-sale cart, and the questions whether unfinished stock counts or adjustments exist.
import type { CoreClient } from '../core';
import { removeKey, STORAGE_KEYS } from '../storage/keys';

export interface ClearDraftsOptions {
  /** Keep the stock-count drafts (sign-in of another user, sign-out, store switch). */
  preserveStoreAudit?: boolean;
  /** Keep the stock-adjustment drafts (store switch). */
  preserveStoreAdjustment?: boolean;
}

/** Empties the cart. The count and adjustment drafts have their own stores, which clean themselves up. */
export async function clearLocalDrafts(_options: ClearDraftsOptions = {}): Promise<void> {
  removeKey(STORAGE_KEYS.posCart);
}

export function hasActiveStockAuditCount(core: CoreClient, storeId?: string | null): Promise<boolean> {
  return core.call('hasActiveStockAuditCount', [storeId ?? null]);
}

export function hasActiveStockAdjustmentDraft(core: CoreClient, storeId?: string | null): Promise<boolean> {
  return core.call('hasActiveStockAdjustmentDraft', [storeId ?? null]);
}
