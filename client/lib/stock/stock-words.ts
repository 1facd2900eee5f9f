// How stock is put into words for users who may or may not see quantities: the catalogue,
// the checkout, receiving and the till all say it the same way.

export type StockLevel = 'out' | 'low' | 'in';

/** The reorder level, or 10 when it is 0 or missing. */
export function lowStockThreshold(reorderLevel: number | null | undefined): number {
  return reorderLevel ? reorderLevel : 10;
}

export function stockLevel(stock: number, reorderLevel: number | null | undefined): StockLevel {
  if (stock <= 0) return 'out';
  if (stock <= lowStockThreshold(reorderLevel)) return 'low';
  return 'in';
}

export function describeStock(stock: number, reorderLevel: number | null | undefined, canSeeQuantities: boolean): string {
  const level = stockLevel(stock, reorderLevel);
  if (level !== 'out' && canSeeQuantities) return `${stock} left`;
  if (level === 'out') return 'Out of stock';
  return level === 'low' ? 'Low stock' : 'In stock';
}

export function formatInsufficientStock(available: number, canSeeQuantities: boolean): string {
  if (!canSeeQuantities) return 'Not enough stock for that quantity';
  return `Insufficient stock — only ${available} ${available === 1 ? 'unit' : 'units'} available`;
}

export function formatBackorderWarning(stock: number, requested: number, canSeeQuantities: boolean): string {
  if (!canSeeQuantities) return 'More than the recorded stock. The extra will be recorded as owed.';
  const shelf = Math.max(0, stock);
  const head = shelf === 0 ? 'Nothing in stock.' : `Only ${shelf} in stock.`;
  return `${head} ${requested - shelf} will be recorded as owed until stock is received.`;
}

export function describeOwedSettlement(owed: number, received: number, canSeeQuantities: boolean): string {
  if (!canSeeQuantities) return 'Some of this was already sold before the delivery and is taken off what goes on the shelf.';
  const tail = received <= owed ? `All ${received} go to those sales; none go on the shelf.` : `${received - owed} will go on the shelf.`;
  return `${owed} already sold before this delivery. ${tail}`;
}
