// The grid as rows: each section's title, then its cards `columns` to a row (or its empty
// text). Rows are found by index on demand, so a list of 100,000 products never becomes
// 25,000 row objects.
import type { ProductSection } from './grouping';

export type GridRow<T> =
  | { kind: 'title'; section: ProductSection<T> }
  | { kind: 'empty'; section: ProductSection<T> }
  | { kind: 'cards'; section: ProductSection<T>; products: readonly T[] };

interface SectionSpan<T> {
  section: ProductSection<T>;
  start: number;
  /** Title row (0 or 1) plus card or empty rows. */
  rows: number;
  titleRows: number;
}

export interface GridRows<T> {
  count: number;
  columns: number;
  spans: SectionSpan<T>[];
}

export function layoutRows<T>(sections: readonly ProductSection<T>[], columns: number): GridRows<T> {
  const spans: SectionSpan<T>[] = [];
  let start = 0;
  for (const section of sections) {
    const titleRows = section.title ? 1 : 0;
    const bodyRows = section.products.length > 0 ? Math.ceil(section.products.length / columns) : section.emptyText ? 1 : 0;
    spans.push({ section, start, rows: titleRows + bodyRows, titleRows });
    start += titleRows + bodyRows;
  }
  return { count: start, columns, spans };
}

export function rowAt<T>(grid: GridRows<T>, index: number): GridRow<T> | null {
  for (const span of grid.spans) {
    if (index >= span.start + span.rows) continue;
    const local = index - span.start;
    if (local < 0) return null;
    if (local < span.titleRows) return { kind: 'title', section: span.section };
    if (span.section.products.length === 0) return { kind: 'empty', section: span.section };
    const first = (local - span.titleRows) * grid.columns;
    return { kind: 'cards', section: span.section, products: span.section.products.slice(first, first + grid.columns) };
  }
  return null;
}

/** The row showing a product's card (its first showing), or -1. */
export function rowOfProduct<T extends { id: string }>(grid: GridRows<T>, productId: string): number {
  for (const span of grid.spans) {
    const position = span.section.products.findIndex((product) => product.id === productId);
    if (position >= 0) return span.start + span.titleRows + Math.floor(position / grid.columns);
  }
  return -1;
}
