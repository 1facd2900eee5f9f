// Dates as every screen writes them. All local time unless said otherwise.

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;
const SQL_INSTANT = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)$/;
const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];
const SHORT_MONTHS = MONTHS.map((month) => month.slice(0, 3));
const SHORT_WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export type DateInput = Date | string | number | null | undefined;

/** A YYYY-MM-DD text as local midnight of that day; any other text as the platform parses it. */
export function parseLocalDateOnly(text: string): Date {
  const match = DATE_ONLY.exec(text);
  if (match) return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return new Date(text);
}

export function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? new Date(value.getTime()) : typeof value === 'string' ? parseLocalDateOnly(value) : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function ordinalSuffix(day: number): string {
  if (day % 100 >= 11 && day % 100 <= 13) return 'th';
  switch (day % 10) {
    case 1: return 'st';
    case 2: return 'nd';
    case 3: return 'rd';
    default: return 'th';
  }
}

function englishTime(date: Date): string {
  const hours = date.getHours();
  const hour12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${hour12}:${String(date.getMinutes()).padStart(2, '0')} ${hours < 12 ? 'AM' : 'PM'}`;
}

function longDate(date: Date): string {
  const day = date.getDate();
  return `${day}${ordinalSuffix(day)} ${MONTHS[date.getMonth()]}, ${date.getFullYear()}`;
}

/** "13th March, 2025, 4:05 PM"; "N/A" for nothing; an unreadable value as its own text. */
export function formatDateTime(value: DateInput): string {
  if (value === null || value === undefined || value === '') return 'N/A';
  const date = toDate(value);
  if (!date) return String(value);
  return `${longDate(date)}, ${englishTime(date)}`;
}

export function formatDateLong(value: DateInput, options: { withTime?: boolean } = {}): string {
  const date = toDate(value);
  if (!date) return '';
  return options.withTime ? `${longDate(date)}, ${englishTime(date)}` : longDate(date);
}

export function formatDateToDDMMYYYY(value: DateInput): string {
  const date = toDate(value);
  if (!date) return '';
  return `${String(date.getDate()).padStart(2, '0')}/${String(date.getMonth() + 1).padStart(2, '0')}/${date.getFullYear()}`;
}

/** "Mon, 3 Mar". */
export function formatHeaderDate(date: Date = new Date()): string {
  return `${SHORT_WEEKDAYS[date.getDay()]}, ${date.getDate()} ${SHORT_MONTHS[date.getMonth()]}`;
}

export type ExpiryStatus = 'expired' | 'expiring_soon' | 'healthy';

export function getExpiryStatus(value: DateInput, months = 3, now: Date = new Date()): ExpiryStatus {
  const date = toDate(value);
  if (!date) return 'healthy';
  if (date.getTime() < now.getTime()) return 'expired';
  const soon = new Date(now.getTime());
  soon.setMonth(soon.getMonth() + months);
  return date.getTime() < soon.getTime() ? 'expiring_soon' : 'healthy';
}

/** "2025-01-02 03:04:05" (a database instant in UTC) becomes "2025-01-02T03:04:05Z". */
export function toUtcInstant(text: string): string {
  const match = SQL_INSTANT.exec(text);
  return match ? `${match[1]}T${match[2]}Z` : text;
}

export function toLocalDateText(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

export function getLocalTodayDate(now: Date = new Date()): string {
  return toLocalDateText(now);
}

/** YYYY-MM-DD days to instants at local 00:00:00.000 and 23:59:59.999. */
export function toQueryRange(range: { from?: string; to?: string }): { from?: string; to?: string } {
  const out: { from?: string; to?: string } = {};
  if (range.from) out.from = parseLocalDateOnly(range.from).toISOString();
  if (range.to) {
    const end = parseLocalDateOnly(range.to);
    end.setHours(23, 59, 59, 999);
    out.to = end.toISOString();
  }
  return out;
}

/**
 * Keeps typed day-and-month digits only while they can still make a valid DD/MM; the first
 * digit that breaks a rule and everything after it are dropped. Year digits are not checked.
 */
export function sanitizeDateDigits(input: string): string {
  const digits = input.replace(/\D/g, '').slice(0, 8);
  let kept = '';
  for (let i = 0; i < digits.length; i++) {
    const d = Number(digits[i]);
    const previous = Number(kept[i - 1]);
    const breaks =
      (i === 0 && d > 3) ||
      (i === 1 && ((previous === 3 && d > 1) || (previous === 0 && d === 0))) ||
      (i === 2 && d > 1) ||
      (i === 3 && ((previous === 1 && d > 2) || (previous === 0 && d === 0)));
    if (breaks) break;
    kept += digits[i];
  }
  return kept;
}

export interface DateRange {
  from?: string;
  to?: string;
}

export interface DateRangePreset {
  label: string;
  range: (today?: Date) => Required<DateRange>;
}

function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}
function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}
function span(from: Date, to: Date): Required<DateRange> {
  return { from: toLocalDateText(from), to: toLocalDateText(to) };
}

export const DATE_RANGE_PRESETS: readonly DateRangePreset[] = [
  { label: 'Today', range: (now = new Date()) => span(startOfDay(now), startOfDay(now)) },
  { label: 'Yesterday', range: (now = new Date()) => span(addDays(now, -1), addDays(now, -1)) },
  { label: 'Last 7 days', range: (now = new Date()) => span(addDays(now, -6), startOfDay(now)) },
  { label: 'Last 30 days', range: (now = new Date()) => span(addDays(now, -29), startOfDay(now)) },
  { label: 'This month', range: (now = new Date()) => span(new Date(now.getFullYear(), now.getMonth(), 1), startOfDay(now)) },
  {
    label: 'Last month',
    range: (now = new Date()) =>
      span(new Date(now.getFullYear(), now.getMonth() - 1, 1), new Date(now.getFullYear(), now.getMonth(), 0)),
  },
  { label: 'Year to date', range: (now = new Date()) => span(new Date(now.getFullYear(), 0, 1), startOfDay(now)) },
  {
    label: 'Last year',
    range: (now = new Date()) => span(new Date(now.getFullYear() - 1, 0, 1), new Date(now.getFullYear() - 1, 11, 31)),
  },
];
