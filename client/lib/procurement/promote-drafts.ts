// Start-up step: legacy `draft` orders become `pending`. The core promotes each order in its
// own write and answers which ones it could not; those are logged here, where the console is.
import type { CoreClient } from '../core';

interface PromotionFailure {
  id: string;
  error: unknown;
}

function failuresOf(answer: unknown): PromotionFailure[] {
  const failed = (answer as { failed?: unknown } | null)?.failed;
  if (!Array.isArray(failed)) return [];
  return failed
    .filter((entry): entry is { id: unknown; error?: unknown } => Boolean(entry) && typeof entry === 'object')
    .map((entry) => ({ id: String(entry.id), error: entry.error }));
}

/** Promotes the legacy drafts of the active store; never throws for one order. */
export async function promoteDraftPurchaseOrders(core: CoreClient): Promise<void> {
  const answer = await core.call('promoteDraftPurchaseOrdersToPending', []);
  for (const failure of failuresOf(answer)) {
    console.error(`[DB] Failed to promote draft PO ${failure.id} to pending`, failure.error);
  }
}
