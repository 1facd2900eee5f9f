// What the payment dialog does with the typed amount: nothing for an amount that is not a
// positive number, a refusal above the balance, else the amount to record.

export type PaymentEntry = { kind: 'ignore' } | { kind: 'refuse'; message: string } | { kind: 'record'; amount: number };

export function checkPaymentEntry(typed: string, outstanding: number, format: (n: number) => string): PaymentEntry {
  const trimmed = typed.trim();
  const amount = trimmed === '' ? Number.NaN : Number(trimmed);
  if (!Number.isFinite(amount) || amount <= 0) return { kind: 'ignore' };
  if (amount > outstanding) return { kind: 'refuse', message: `Payment cannot exceed the outstanding balance of ${format(outstanding)}.` };
  return { kind: 'record', amount };
}

export const PAYMENT_METHODS = [
  { value: 'cash', label: 'Cash' },
  { value: 'card', label: 'Card' },
  { value: 'transfer', label: 'Transfer' },
] as const;

export type PaymentMethod = (typeof PAYMENT_METHODS)[number]['value'];
