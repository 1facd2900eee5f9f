// Which rows of a long table of fixed-height rows to draw: those in view plus a few beyond.

export const EXPENSE_ROW_HEIGHT = 56;
export const EXPENSE_ROW_OVERSCAN = 8;

/** Rows [from, to) of `count` to draw, and the blank space above and below them. */
export function rowWindow(count: number, scrollTop: number, viewHeight: number, rowHeight = EXPENSE_ROW_HEIGHT, overscan = EXPENSE_ROW_OVERSCAN) {
  const firstInView = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const lastInView = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewHeight)) / rowHeight);
  const from = Math.min(count, Math.max(0, firstInView - overscan));
  const to = Math.max(from, Math.min(count, lastInView + overscan));
  return { from, to, above: from * rowHeight, below: (count - to) * rowHeight };
}
