import { formatCurrency } from '../../lib/format/currency';

// A difference of half a cent or less is rounding, not a price change.
const PRICE_TOLERANCE = 0.005;
const MINUS = '\u2212';

/** "list 100 · −5 each" under a line sold away from its list price; nothing otherwise. */
export function LinePriceNote({ unitPrice, listPrice, currency }: { unitPrice: number; listPrice?: number | null; currency?: string | null }) {
  if (listPrice === null || listPrice === undefined || !Number.isFinite(listPrice)) return null;
  const difference = unitPrice - listPrice;
  if (Math.abs(difference) <= PRICE_TOLERANCE) return null;
  const up = difference > 0;
  return (
    <span data-line-price-note className={up ? 'text-xs text-emerald-600' : 'text-xs text-red-600'}>
      list {formatCurrency(listPrice, currency)} · {up ? '+' : MINUS}
      {formatCurrency(Math.abs(difference), currency)} each
    </span>
  );
}

/** "+{markup}" and "Price cut −{cut}" for what a sale's lines sold above or below their list prices. */
export function PriceAdjustmentBadge({ markup, cut, currency }: { markup?: number | null; cut?: number | null; currency?: string | null }) {
  const showMarkup = (markup ?? 0) > PRICE_TOLERANCE;
  const showCut = (cut ?? 0) > PRICE_TOLERANCE;
  if (!showMarkup && !showCut) return null;
  return (
    <span className="inline-flex flex-wrap gap-1" data-price-adjustment>
      {showMarkup ? (
        <span className="rounded bg-emerald-100 px-1.5 py-0.5 text-[11px] font-medium text-emerald-700">+{formatCurrency(markup ?? 0, currency)}</span>
      ) : null}
      {showCut ? (
        <span className="rounded bg-red-100 px-1.5 py-0.5 text-[11px] font-medium text-red-700">
          Price cut {MINUS}
          {formatCurrency(cut ?? 0, currency)}
        </span>
      ) : null}
    </span>
  );
}
