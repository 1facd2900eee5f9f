// CSV as every export of the client writes it. A cell that a spreadsheet would read as a
// formula gets an apostrophe in front; a cell holding a separator, a quote or a line break is
// quoted with inner quotes doubled.
export type CsvValue = string | number | null | undefined;

const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r]/;

export function csvCell(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  // Amounts go out as plain number text, unrounded; only text can smuggle in a formula.
  let text = typeof value === 'number' ? String(value) : value;
  if (typeof value === 'string' && FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** Rows joined by line feeds, cells by commas. */
export function toCsv(rows: readonly (readonly CsvValue[])[]): string {
  return rows.map((row) => row.map(csvCell).join(',')).join('\n');
}

export const CSV_MIME = 'text/csv;charset=utf-8;';
