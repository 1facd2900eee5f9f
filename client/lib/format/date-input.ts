// Typed DD/MM/YYYY dates: digits in, slashes drawn, a date out once all eight digits are valid.
import { sanitizeDateDigits, toLocalDateText } from './dates';

/** The kept digits with slashes after the day and the month (drawn once more digits follow). */
export function maskDateDigits(typed: string): string {
  const digits = sanitizeDateDigits(typed);
  if (digits.length <= 2) return digits;
  if (digits.length <= 4) return `${digits.slice(0, 2)}/${digits.slice(2)}`;
  return `${digits.slice(0, 2)}/${digits.slice(2, 4)}/${digits.slice(4)}`;
}

/** YYYY-MM-DD for eight digits that make a real calendar day, else null. */
export function dateDigitsToIso(typed: string): string | null {
  const digits = sanitizeDateDigits(typed);
  if (digits.length !== 8) return null;
  const day = Number(digits.slice(0, 2));
  const month = Number(digits.slice(2, 4));
  const year = Number(digits.slice(4));
  if (year < 1000) return null;
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return toLocalDateText(date);
}

/** DD/MM/YYYY for a YYYY-MM-DD text, else an empty text. */
export function isoToDateText(iso: string | null | undefined): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso ?? '');
  return match ? `${match[3]}/${match[2]}/${match[1]}` : '';
}
