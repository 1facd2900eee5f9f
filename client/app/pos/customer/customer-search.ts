// What the "Select customer" dialog matches and shows for each customer.
import type { Row } from '../../../lib/core/operations';
import type { PosCustomer } from '../types';

export const fullName = (customer: Pick<PosCustomer, 'first_name' | 'last_name'>): string =>
  `${customer.first_name ?? ''} ${customer.last_name ?? ''}`.trim();

/** Name (first and last joined by a space) without regard to case, or the phone as typed. */
export function customerMatches(customer: PosCustomer, search: string): boolean {
  const term = search.trim();
  if (!term) return true;
  const name = `${customer.first_name ?? ''} ${customer.last_name ?? ''}`.toLowerCase();
  return name.includes(term.toLowerCase()) || (customer.phone ?? '').includes(term);
}

export function initials(customer: Pick<PosCustomer, 'first_name' | 'last_name'>): string {
  const letters = `${(customer.first_name ?? '').trim().charAt(0)}${(customer.last_name ?? '').trim().charAt(0)}`;
  return letters ? letters.toUpperCase() : '?';
}

export interface NewCustomerFields {
  firstName: string;
  lastName: string;
  phone: string;
}

/** The `customers` row "Save & select" writes: fields trimmed, no points and nothing owed. */
export function newPosCustomerRow(fields: NewCustomerFields, id: string, nowIso: string): Row & PosCustomer {
  return {
    id,
    first_name: fields.firstName.trim(),
    last_name: fields.lastName.trim(),
    phone: fields.phone.trim(),
    loyalty_points: 0,
    outstanding_balance: 0,
    created_at: nowIso,
    updated_at: nowIso,
  };
}
