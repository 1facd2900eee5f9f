// The grid as rows: each section's title, then its cards `columns` to a row (or its empty
// text). Rows are found by index on demand, so a list of 100,000 products never becomes
// 25,000 row objects.
import type { ProductSection } from './grouping';

export type GridRow<T> =
  | { kind: 'title'; key: string; section: ProductSection<T> }
  | { kind: 'empty'; key: string; section: ProductSection<T> }
  | { kind: 'cards'; key: string; section: ProductSection<T>; products: readonly T[]; ordinal: number };

interface SectionSpan<T> {
  section: ProductSection<T>;
  start: number;
  /** Title row (0 or 1) plus card or empty rows. */
  rows: number;
  titleRows: number;
  /** How many rows of cards the sections above hold. */
  cardRowsBefore: number;
}

export interface GridRows<T> {
  count: number;
  columns: number;
  spans: SectionSpan<T>[];
}

// Rows of cards are keyed by their place among all rows of cards, whatever section holds them:
// the first key of a search turns "All products" into the results, and its rows keep their
// elements and cards, which then only change their texts.
const CARD_ROWS = 'cards';
const cardRowKey = (ordinal: number): string => `${CARD_ROWS}:${ordinal}`;

export function layoutRows<T>(sections: readonly ProductSection<T>[], columns: number): GridRows<T> {
  const spans: SectionSpan<T>[] = [];
  let start = 0;
  let cardRowsBefore = 0;
  for (const section of sections) {
    const titleRows = section.title ? 1 : 0;
    const cardRows = Math.ceil(section.products.length / columns);
    const bodyRows = cardRows > 0 ? cardRows : section.emptyText ? 1 : 0;
    spans.push({ section, start, rows: titleRows + bodyRows, titleRows, cardRowsBefore });
    start += titleRows + bodyRows;
    cardRowsBefore += cardRows;
  }
  return { count: start, columns, spans };
}

export function rowAt<T>(grid: GridRows<T>, index: number): GridRow<T> | null {
  for (const span of grid.spans) {
    if (index >= span.start + span.rows) continue;
    const local = index - span.start;
    if (local < 0) return null;
    const { section } = span;
    if (local < span.titleRows) return { kind: 'title', key: `${section.key}:title`, section };
    if (section.products.length === 0) return { kind: 'empty', key: `${section.key}:empty`, section };
    const cardRow = local - span.titleRows;
    const first = cardRow * grid.columns;
    const ordinal = span.cardRowsBefore + cardRow;
    return { kind: 'cards', key: cardRowKey(ordinal), section, products: section.products.slice(first, first + grid.columns), ordinal };
  }
  return null;
}

/** The products of the n-th row of cards among all rows of cards, or null past the last. */
export function cardRowProducts<T>(grid: GridRows<T>, ordinal: number): readonly T[] | null {
  for (const span of grid.spans) {
    const { products } = span.section;
    const cardRows = Math.ceil(products.length / grid.columns);
    const row = ordinal - span.cardRowsBefore;
    if (row >= 0 && row < cardRows) return products.slice(row * grid.columns, (row + 1) * grid.columns);
  }
  return null;
}

/**
 * Heights of rows already shown, by row key (a section's title or hint, or the n-th row of
 * cards), kept across searches: the rows of the next search's results take the same keys and
 * the same elements, so a key stroke measures nothing and forces no layout. A row key is
 * measured once; only another column count, which changes every row, starts again.
 */
export class RowHeights {
  private readonly titles = new Map<string, number>();
  private readonly hints = new Map<string, number>();
  private readonly cardRows = new Map<number, number>();

  constructor(readonly columns: number) {}

  has(key: string): boolean {
    const [owner, part] = splitKey(key);
    if (owner === CARD_ROWS) return this.cardRows.has(Number(part));
    return (part === 'title' ? this.titles : this.hints).has(owner);
  }

  set(key: string, height: number): void {
    const [owner, part] = splitKey(key);
    if (owner === CARD_ROWS) this.cardRows.set(Number(part), height);
    else (part === 'title' ? this.titles : this.hints).set(owner, height);
  }

  /** Each row's measured height in `grid` (0 where it has none yet), read from the rows kept. */
  heightsOf<T>(grid: GridRows<T>): Float64Array {
    const heights = new Float64Array(grid.count);
    for (const span of grid.spans) {
      const { key } = span.section;
      if (span.titleRows > 0) heights[span.start] = this.titles.get(key) ?? 0;
      const bodyStart = span.start + span.titleRows;
      const bodyRows = span.rows - span.titleRows;
      if (span.section.products.length === 0) {
        if (bodyRows > 0) heights[bodyStart] = this.hints.get(key) ?? 0;
        continue;
      }
      for (const [ordinal, height] of this.cardRows) {
        const row = ordinal - span.cardRowsBefore;
        if (row >= 0 && row < bodyRows) heights[bodyStart + row] = height;
      }
    }
    return heights;
  }
}

function splitKey(key: string): [string, string] {
  const at = key.lastIndexOf(':');
  return [key.slice(0, at), key.slice(at + 1)];
}

/** The row showing a product's card (its first showing), or -1. */
export function rowOfProduct<T extends { id: string }>(grid: GridRows<T>, productId: string): number {
  for (const span of grid.spans) {
    const position = span.section.products.findIndex((product) => product.id === productId);
    if (position >= 0) return span.start + span.titleRows + Math.floor(position / grid.columns);
  }
  return -1;
}
