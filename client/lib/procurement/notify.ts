import { toast } from 'sonner';

/** The sentence for selling prices written by a save or receipt; null when none changed. */
export function sellingPriceUpdateMessage(count: number): string | null {
  if (!(count > 0)) return null;
  return count === 1 ? 'Selling price updated for 1 item' : `Selling price updated for ${count} items`;
}

/** Tells the user how many catalogue selling prices a save or receipt changed. */
export function notifySellingPriceUpdates(count: number): void {
  const message = sellingPriceUpdateMessage(count);
  if (message) toast.success(message);
}
