// The add and edit dialog's fields, and how a filled-in form becomes a row.
import type { Row } from '../../lib/core/operations';

export const EXPENSE_CATEGORIES = ['Rent', 'Utilities', 'Salaries', 'Maintenance', 'Marketing', 'Other'] as const;
export const EXPENSE_METHODS = ['Cash', 'Bank Transfer', 'Card'] as const;
export const EXPENSES_PAGE_SIZE = 50;

export interface ExpenseForm {
  date: string;
  category: string;
  description: string;
  amount: string;
  paymentMethod: string;
  coversMonths: string;
  notes: string;
}

export function emptyExpenseForm(today: string): ExpenseForm {
  return { date: today, category: 'Rent', description: '', amount: '', paymentMethod: 'Cash', coversMonths: '', notes: '' };
}

export function formFromRow(row: Row): ExpenseForm {
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  return {
    date: text(row.date).slice(0, 10),
    category: text(row.category) || 'Rent',
    description: text(row.description),
    amount: row.amount === null || row.amount === undefined ? '' : String(row.amount),
    paymentMethod: text(row.payment_method) || 'Cash',
    coversMonths: typeof row.covers_months === 'number' ? String(row.covers_months) : '',
    notes: text(row.notes),
  };
}

/**
 * A typed amount above 0. "Infinity" and "1e999" read as numbers in JavaScript but are no
 * amount anyone paid, so only finite numbers count.
 */
export function parseExpenseAmount(text: string): number | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const amount = Number(trimmed);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

/** The months a spread covers: a whole number of at least 2, or nothing. */
export function parseCoversMonths(text: string): number | null | 'invalid' {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (!/^\d+$/.test(trimmed)) return 'invalid';
  const months = Number(trimmed);
  return months >= 2 ? months : 'invalid';
}

export type FormCheck = { ok: true; amount: number; coversMonths: number | null } | { ok: false; message: string };

export function checkExpenseForm(form: ExpenseForm): FormCheck {
  if (!form.category || !form.amount.trim() || !form.date) return { ok: false, message: 'Please fill in all required fields' };
  const amount = parseExpenseAmount(form.amount);
  if (amount === null) return { ok: false, message: 'Amount must be greater than zero' };
  const coversMonths = parseCoversMonths(form.coversMonths);
  if (coversMonths === 'invalid') return { ok: false, message: 'Spread over a whole number of 2 months or more, or leave it empty' };
  return { ok: true, amount, coversMonths };
}
