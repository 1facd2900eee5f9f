// The product grid, drawn by rows: only the rows near the view exist in the page, each row
// counts at its estimate until it has been shown and measured once.
import { memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref, type RefObject } from 'react';
import type { PosProduct } from '../../../lib/core/pure-ops';
import { estimatedRowHeight } from './columns';
import { cardRowProducts, layoutRows, rowAt, rowOfProduct, RowHeights } from './grid-rows';
import type { ProductSection } from './grouping';
import { rowOffsets, scrollToReveal, visibleRows } from './row-window';

export interface ProductGridHandle {
  /** Scrolls the row of a product's card into view when it is not. */
  reveal(productId: string): void;
}

export interface VirtualProductGridProps {
  sections: readonly ProductSection<PosProduct>[];
  columns: number;
  scrollRef: RefObject<HTMLDivElement | null>;
  renderCard(product: PosProduct): ReactNode;
  /**
   * The rows' measured heights, kept by the caller so they outlive the grid: a term without
   * results shows the empty state in its place, and the next results refill rows measured before.
   */
  rowHeights: RefObject<RowHeights | null>;
  handle?: Ref<ProductGridHandle>;
}

const GRID_CLASSES: Record<number, string> = { 2: 'grid-cols-2', 3: 'grid-cols-3', 4: 'grid-cols-4' };

/** Runs `task` when the page is next idle after painting (just after the next frame where the browser cannot tell); answers a cancel. */
function whenIdleAfterPaint(task: () => void): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(task, { timeout: IDLE_WAIT_LIMIT_MS });
    return () => window.cancelIdleCallback(handle);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(task);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// A busy page still brings the rows below the view up to date this soon.
const IDLE_WAIT_LIMIT_MS = 250;

/** The scroller's height, or the window's before layout has given it one. */
const viewHeightOf = (element: HTMLElement | null): number => element?.clientHeight || (typeof window === 'undefined' ? 0 : window.innerHeight);

/** Re-renders only when its arrangement, columns or cards' inputs change, not on every key. */
export const VirtualProductGrid = memo(function VirtualProductGrid({ sections, columns, scrollRef, renderCard, rowHeights: heights, handle }: VirtualProductGridProps) {
  const grid = useMemo(() => layoutRows(sections, columns), [sections, columns]);
  const estimate = estimatedRowHeight(columns);
  if (heights.current?.columns !== columns) heights.current = new RowHeights(columns);
  const kept = heights.current;
  const [measureCount, setMeasureCount] = useState(0);
  // `kept` is filled in place; `measureCount` says when it changed.
  const offsets = useMemo(() => rowOffsets(grid.count, estimate, kept.heightsOf(grid)), [grid, estimate, kept, measureCount]);
  const [view, setView] = useState({ top: 0, height: 0 });

  useEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const update = () => setView((old) => {
      const next = { top: element.scrollTop, height: viewHeightOf(element) };
      return old.top === next.top && old.height === next.height ? old : next;
    });
    update();
    element.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      observer?.disconnect();
    };
  }, [scrollRef]);

  const viewHeight = view.height || viewHeightOf(scrollRef.current);
  const { from, to } = visibleRows(offsets, view.top, viewHeight);

  // New results fill the rows in view at once; the rows of cards below the view keep the cards
  // they showed, and rows not on the page yet wait, until the page has painted and is idle, so a
  // key stroke lays out and paints only what the cashier sees. Only rows whose place is measured
  // count as known to lie below.
  const [settled, setSettled] = useState(grid);
  useEffect(() => {
    if (settled === grid) return;
    return whenIdleAfterPaint(() => setSettled(grid));
  }, [grid, settled]);
  let keptFrom = to;
  if (settled !== grid && settled.columns === grid.columns) {
    const below = visibleRows(offsets, view.top, viewHeight, 0).to + 1;
    let measured = true;
    for (let index = from; index < below && index < to && measured; index++) measured = kept.has(rowAt(grid, index)?.key ?? '');
    if (measured) keptFrom = below;
  }

  // The drawn rows by key, each with one ref callback for as long as it is drawn, so React
  // calls it only when the row comes or goes.
  const drawn = useRef(new Map<string, HTMLDivElement>());
  const refs = useRef(new Map<string, (element: HTMLDivElement | null) => void>());
  const refOf = (key: string) => {
    let ref = refs.current.get(key);
    if (!ref) {
      ref = (element) => {
        if (element) drawn.current.set(key, element);
        else {
          drawn.current.delete(key);
          refs.current.delete(key);
        }
      };
      refs.current.set(key, ref);
    }
    return ref;
  };
  // Rows not measured yet are read together after the commit (one layout for all of them);
  // one re-layout follows when any was.
  useLayoutEffect(() => {
    let read: Array<[string, number]> | null = null;
    for (const [key, element] of drawn.current) {
      if (kept.has(key)) continue;
      const height = element.getBoundingClientRect().height;
      if (height > 0) (read ??= []).push([key, height]);
    }
    if (!read) return;
    for (const [key, height] of read) kept.set(key, height);
    setMeasureCount((count) => count + 1);
  });

  const latest = useRef({ grid, offsets });
  latest.current = { grid, offsets };
  useImperativeHandle(
    handle,
    () => ({
      reveal(productId) {
        const element = scrollRef.current;
        if (!element) return;
        const row = rowOfProduct(latest.current.grid, productId);
        const top = scrollToReveal(latest.current.offsets, row, element.scrollTop, viewHeightOf(element));
        if (top === null) return;
        // The rows that come into view must not show cards kept from results before.
        setSettled(latest.current.grid);
        element.scrollTop = top;
      },
    }),
    [scrollRef],
  );

  const rows: ReactNode[] = [];
  for (let index = from; index < to; index++) {
    let row = rowAt(grid, index);
    if (!row) continue;
    if (index >= keptFrom && row.kind === 'cards') {
      // A row not on the page yet is drawn then too: building it now would cost as much as filling it.
      const shownBefore = drawn.current.has(row.key) ? cardRowProducts(settled, row.ordinal) : null;
      if (!shownBefore) continue;
      row = { ...row, products: shownBefore };
    }
    const { key } = row;
    if (row.kind === 'title') {
      rows.push(
        <div key={key} ref={refOf(key)} data-row={index} className="px-1 pb-2 pt-4 first:pt-1">
          <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{row.section.title}</h3>
        </div>,
      );
    } else if (row.kind === 'empty') {
      rows.push(
        <div key={key} ref={refOf(key)} data-row={index} className="px-1 pb-2">
          <p className="rounded-xl border border-dashed border-border px-4 py-6 text-center text-sm text-muted-foreground">{row.section.emptyText}</p>
        </div>,
      );
    } else {
      rows.push(
        <div key={key} ref={refOf(key)} data-row={index} className={`grid gap-2 pb-2 ${GRID_CLASSES[columns] ?? 'grid-cols-2'}`}>
          {/* Keyed by column: a new search fills the same cards with other products, so the page
              updates their texts rather than building every card again on each key. */}
          {row.products.map((product, column) => (
            <div key={column} className="min-w-0">
              {renderCard(product)}
            </div>
          ))}
        </div>,
      );
    }
  }

  return (
    <div data-product-grid data-columns={columns} data-row-count={grid.count}>
      <div style={{ height: offsets[from] ?? 0 }} aria-hidden />
      {rows}
      <div style={{ height: (offsets[grid.count] ?? 0) - (offsets[to] ?? 0) }} aria-hidden />
    </div>
  );
});
