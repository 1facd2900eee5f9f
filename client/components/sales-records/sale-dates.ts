import { toDate, toUtcInstant } from '../../lib/format/dates';

/** A stored instant in either form ("…T…Z" here, "YYYY-MM-DD HH:MM:SS" UTC from the cloud). */
export function saleInstant(value: unknown): Date | null {
  return typeof value === 'string' && value ? toDate(toUtcInstant(value)) : null;
}

const two = (n: number) => String(n).padStart(2, '0');

/** dd/mm/yyyy */
export function dayMonthYear(date: Date): string {
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${date.getFullYear()}`;
}

/** h:mm AM */
export function clockTime(date: Date): string {
  const hours = date.getHours() % 12 || 12;
  return `${hours}:${two(date.getMinutes())} ${date.getHours() < 12 ? 'AM' : 'PM'}`;
}

/** dd/MM/yyyy HH:mm */
export function dayMonthYearTime(date: Date): string {
  return `${dayMonthYear(date)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
