// Which rows of a long grid to draw when rows differ in height: a row counts at its estimated
// height until it has been shown and measured once. (The expenses table's row window assumes
// one fixed height, which section titles and wrapped names here do not have.)

export const ROW_OVERSCAN = 6;

/** Where each row begins; the last entry is the total height. */
export function rowOffsets(count: number, estimate: number, measured: Float64Array): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) {
    const height = i < measured.length ? measured[i]! : 0;
    offsets[i + 1] = offsets[i]! + (height > 0 ? height : estimate);
  }
  return offsets;
}

/** The first row whose bottom lies below `y` (the row count when none does). */
function rowBelow(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1]! > y) high = mid;
    else low = mid + 1;
  }
  return low;
}

/** Rows [from, to) to draw: those in view plus `overscan` rows above and below. */
export function visibleRows(offsets: Float64Array, scrollTop: number, viewHeight: number, overscan = ROW_OVERSCAN): { from: number; to: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { from: 0, to: 0 };
  const top = Math.max(0, scrollTop);
  const firstInView = Math.min(count - 1, rowBelow(offsets, top));
  const lastInView = Math.min(count - 1, rowBelow(offsets, top + Math.max(0, viewHeight) - 1));
  return { from: Math.max(0, firstInView - overscan), to: Math.min(count, Math.max(firstInView, lastInView) + 1 + overscan) };
}

/** The scroll position that brings a row fully into view, or null when it already is. */
export function scrollToReveal(offsets: Float64Array, row: number, scrollTop: number, viewHeight: number): number | null {
  if (row < 0 || row >= offsets.length - 1) return null;
  const top = offsets[row]!;
  const bottom = offsets[row + 1]!;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return null;
}
