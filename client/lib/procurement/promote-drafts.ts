// Start-up step: legacy `draft` orders become `pending`. The core promotes each order on its
// own and logs "[DB] Failed to promote draft PO … to pending" for one it could not, which the
// core client writes to the console; the rest still proceed.
import type { CoreClient } from '../core';
import type { WriterTab } from '../writer-lock';

export interface DraftPromotion {
  promoted: string[];
  failed: Array<{ id: string; error: string }>;
}

export async function promoteDraftPurchaseOrders(core: CoreClient): Promise<DraftPromotion> {
  return (await core.call('promoteDraftPurchaseOrdersToPending', [])) as DraftPromotion;
}

/**
 * Promotes once this tab holds the writer lock: a read-only tab would be refused, and the tab
 * that writes promotes for every tab. Resolves null while this tab never becomes the writer.
 */
export function promoteDraftsAsWriter(core: CoreClient, writer: WriterTab): Promise<DraftPromotion | null> {
  if (writer.isWriterTab()) return promoteDraftPurchaseOrders(core);
  return new Promise((resolve, reject) => {
    const stop = writer.onWriterTabChange((nowWriter) => {
      if (!nowWriter) return;
      stop();
      promoteDraftPurchaseOrders(core).then(resolve, reject);
    });
  });
}
