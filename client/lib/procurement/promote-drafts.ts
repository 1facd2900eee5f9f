// Start-up step: legacy `draft` orders become `pending`. The core promotes each order on its
// own and logs "[DB] Failed to promote draft PO … to pending" for one it could not, which the
// core client writes to the console; the rest still proceed.
import type { CoreClient } from '../core';

export interface DraftPromotion {
  promoted: string[];
  failed: Array<{ id: string; error: string }>;
}

export async function promoteDraftPurchaseOrders(core: CoreClient): Promise<DraftPromotion> {
  return (await core.call('promoteDraftPurchaseOrdersToPending', [])) as DraftPromotion;
}
