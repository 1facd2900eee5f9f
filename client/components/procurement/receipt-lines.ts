// The receive panel's receipt: one line per order line, built when the panel opens, and the
// checks and sentences around a receipt. The arithmetic itself is the core's.
import {
  countSellingPriceOverrides,
  formatProductNamesList,
  getReceiveZeroCostItems,
  getReceiveZeroSellingPriceItems,
  outstandingBulkQuantity,
  type FlaggedReceiptLine,
  type PurchaseOrderItem,
  type PurchaseOrderWithItems,
  type ReceiptLine,
} from '../../lib/procurement';

/** A receipt line as the panel edits it: every field present, the typed ones as text. */
export interface DraftReceiptLine extends ReceiptLine {
  product_id: string;
  quantity: number;
  cost_price: string;
  selling_price: string;
  lot_number: string;
  expiry_date: string;
  current_selling_price: number | null;
}

const asText = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

/**
 * Everything outstanding, at the line's own cost; an immediate purchase not yet received
 * keeps the lot, expiry and cost typed when it was drafted.
 */
export function buildReceiptLines(order: PurchaseOrderWithItems): DraftReceiptLine[] {
  const immediate = order.type === 'immediate';
  return order.items.map((item) => {
    const untouched = immediate && !(Number(item.quantity_received) > 0);
    return {
      po_item_id: item.id,
      product_id: item.product_id,
      quantity: outstandingBulkQuantity(item),
      cost_price: immediate ? asText(item.cost_price_override) : '',
      selling_price: '',
      lot_number: untouched ? asText(item.lot_number) : '',
      expiry_date: untouched ? asText(item.expiry_date).slice(0, 10) : '',
      current_selling_price: item.current_selling_price ?? null,
    };
  });
}

/** What the receipt sends: blank fields left out, so the core applies its defaults. */
export function receiptToSend(lines: readonly DraftReceiptLine[]): ReceiptLine[] {
  return lines.map((line) => {
    const sent: ReceiptLine = { po_item_id: line.po_item_id, product_id: line.product_id, quantity: line.quantity };
    if (line.cost_price !== '') sent.cost_price = line.cost_price;
    if (line.selling_price !== '') sent.selling_price = line.selling_price;
    if (line.lot_number.trim() !== '') sent.lot_number = line.lot_number;
    if (line.expiry_date !== '') sent.expiry_date = line.expiry_date;
    sent.current_selling_price = line.current_selling_price;
    return sent;
  });
}

/** Selling prices the receipt changes, against the prices shown when the panel opened. */
export function countPriceChanges(lines: readonly ReceiptLine[]): number {
  const loaded = lines.map((line) => ({ id: line.product_id, selling_price: line.current_selling_price ?? null }));
  return countSellingPriceOverrides(lines as unknown as Record<string, unknown>[], loaded);
}

export interface ReceiptReview {
  title: string;
  missingExpiry: boolean;
  zeroCostNames: string | null;
  zeroSellingPriceNames: string | null;
}

function namesOf(flagged: readonly FlaggedReceiptLine[], display: (name: string) => string): string | null {
  if (flagged.length === 0) return null;
  return formatProductNamesList(flagged.map((entry) => (entry.item?.product_name ? display(entry.item.product_name) : 'Unknown')));
}

/** What the user must confirm before the receipt runs; null when nothing needs a second look. */
export function reviewReceipt(
  lines: readonly ReceiptLine[],
  items: readonly PurchaseOrderItem[],
  display: (name: string) => string,
): ReceiptReview | null {
  const orderLines = items as unknown as Record<string, unknown>[];
  const missingExpiry = lines.some((line) => Number(line.quantity) > 0 && !line.expiry_date);
  const zeroCostNames = namesOf(getReceiveZeroCostItems(lines, orderLines), display);
  const zeroSellingPriceNames = namesOf(getReceiveZeroSellingPriceItems(lines, orderLines), display);
  if (!missingExpiry && !zeroCostNames && !zeroSellingPriceNames) return null;
  const title = zeroCostNames || zeroSellingPriceNames ? 'Review Items Before Receiving' : 'Missing Expiry Date';
  return { title, missingExpiry, zeroCostNames, zeroSellingPriceNames };
}

/** The message of a receipt that received nothing. */
export function nothingReceivedMessage(priceChanges: number): string {
  if (priceChanges <= 0) return 'Nothing was received, the order is unchanged.';
  const items = priceChanges === 1 ? '1 item' : `${priceChanges} items`;
  return `No stock was received, but the selling price was updated for ${items}.`;
}

export const AVG_COST_NOTE_MANY =
  "Each new batch keeps the cost you typed. The catalog's Avg. Cost is a display figure across all batches, so it won't match any single one.";

/** The description under "Cost recorded at … for 1 item". */
export function singleCostNote(average: string | null): string {
  return average === null
    ? "This batch's cost is what margin on this stock uses; the catalog's Avg. Cost is a display figure across all batches."
    : `This batch's cost is what margin on this stock uses. The catalog's Avg. Cost, a display figure across all batches, is now ${average}.`;
}
