// Device-local work that must not follow a till from one user or store to another: the
// point-of-sale cart, the stock-count and adjustment drafts, and the questions whether
// unfinished stock counts or adjustments exist.
import { useEffect, useState } from 'react';
import { clearPOSCartStorage } from '../cart/store';
import type { CoreClient } from '../core';
import { useCore } from '../core';
import { removeKey, STORAGE_KEYS } from '../storage/keys';

export interface ClearDraftsOptions {
  /** Keep the stock-count drafts (sign-in of another user, sign-out, store switch). */
  preserveStoreAudit?: boolean;
  /** Keep the stock-adjustment drafts (store switch). */
  preserveStoreAdjustment?: boolean;
}

export const UNFINISHED_COUNT_WIPE_NOTE =
  "An unfinished cycle count saved on this device will be deleted too. Rows already saved to the store's cloud count session stay there and can be taken over from Cycle Count.";

/** Keys of the browser-held halves of the count session and the adjustment draft. */
export const AUDIT_SESSION_PENDING_OPS_KEY = 'tavim_audit_session_pending_ops';
export const STOCK_ADJUSTMENT_DRAFT_KEY = 'stock-adjustment-draft';

/**
 * Empties the cart. With the core given, also the count drafts unless kept (and their pending
 * session operations) and the adjustment drafts unless kept; without it those drafts are left
 * to their own screens.
 */
export async function clearLocalDrafts(options: ClearDraftsOptions = {}, core?: CoreClient): Promise<void> {
  // The open page's cart too: it would write its lines back on the next change.
  clearPOSCartStorage();
  removeKey(STORAGE_KEYS.posCart);
  if (!core) return;
  if (!options.preserveStoreAudit) {
    await core.call('clearAllStockAuditDrafts', []);
    removeKey(AUDIT_SESSION_PENDING_OPS_KEY);
  }
  if (!options.preserveStoreAdjustment) {
    await core.call('clearAllStockAdjustmentDrafts', []);
    removeKey(STOCK_ADJUSTMENT_DRAFT_KEY);
  }
}

export function hasActiveStockAuditCount(core: CoreClient, storeId?: string | null): Promise<boolean> {
  return core.call('hasActiveStockAuditCount', [storeId ?? null]);
}

export function hasActiveStockAdjustmentDraft(core: CoreClient, storeId?: string | null): Promise<boolean> {
  return core.call('hasActiveStockAdjustmentDraft', [storeId ?? null]);
}

/** True when a stored count sheet of any store on this device has a counted row. */
export async function hasUnfinishedStockCount(core: CoreClient): Promise<boolean> {
  try {
    return await core.call('hasCountedStockAuditDraft', []);
  } catch (error) {
    console.error('[DB] Failed to check for unfinished stock audit drafts:', error);
    return false;
  }
}

export function useUnfinishedStockCountOnDevice(enabled: boolean): boolean {
  const core = useCore();
  const [unfinished, setUnfinished] = useState(false);
  useEffect(() => {
    if (!enabled) {
      setUnfinished(false);
      return;
    }
    let current = true;
    void hasUnfinishedStockCount(core).then((answer) => {
      if (current) setUnfinished(answer);
    });
    return () => {
      current = false;
    };
  }, [core, enabled]);
  return unfinished;
}
