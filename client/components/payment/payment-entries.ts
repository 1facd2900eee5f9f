// The payment dialog's entries and how they follow the cart: the tender fills itself with the
// total, follows the total while the cashier has not typed over it, and everything resets
// when the cart empties.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PaymentMethod, PaymentSplit } from '../../lib/core/pure-ops';

export interface PaymentEntries {
  paymentMethod: PaymentMethod;
  amountPaid: string;
  selectedAccountId: string;
  paymentSplits: PaymentSplit[];
  saleNote: string;
}

export const EMPTY_ENTRIES: PaymentEntries = {
  paymentMethod: 'cash',
  amountPaid: '',
  selectedAccountId: '',
  paymentSplits: [],
  saleNote: '',
};

/** The tender text for a total: empty for 0. */
export function tenderText(total: number): string {
  return total > 0 ? String(total) : '';
}

/** Reads an amount field: negative or unreadable input is 0. */
export function readAmount(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** The tender as a number, or null when the text does not read as one. */
export function parseTender(text: string): number | null {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : null;
}

/** The tender follows the total only while it is untouched: empty, "0" or the old total. */
export function followsTotal(amount: string, previousTotal: number): boolean {
  return amount === '' || amount === '0' || parseTender(amount) === previousTotal;
}

export function usePaymentEntries(open: boolean, total: number, cartEmpty: boolean) {
  const [entries, setEntries] = useState<PaymentEntries>(EMPTY_ENTRIES);
  const lastFilled = useRef<string | null>(null);
  const openedBefore = useRef(false);
  const previousTotal = useRef(total);

  const update = useCallback((changes: Partial<PaymentEntries>) => setEntries((current) => ({ ...current, ...changes })), []);
  const reset = useCallback(() => {
    lastFilled.current = null;
    setEntries(EMPTY_ENTRIES);
  }, []);

  // On opening: an untouched tender (or, the first time, one equal to the total) takes the total.
  useEffect(() => {
    if (!open) return;
    setEntries((current) => {
      const untouched =
        current.amountPaid === '' ||
        current.amountPaid === '0' ||
        current.amountPaid === lastFilled.current ||
        (!openedBefore.current && parseTender(current.amountPaid) === total);
      openedBefore.current = true;
      if (!untouched) return current;
      const filled = tenderText(total);
      lastFilled.current = filled;
      return { ...current, amountPaid: filled };
    });
    // Only the opening itself fills in; later total changes are followed below.
  }, [open]);

  // A changed total carries untouched amounts with it, and a single untouched split.
  useEffect(() => {
    const previous = previousTotal.current;
    previousTotal.current = total;
    if (previous === total) return;
    setEntries((current) => {
      let next = current;
      if (followsTotal(current.amountPaid, previous)) {
        const filled = tenderText(total);
        lastFilled.current = filled;
        next = { ...next, amountPaid: filled };
      }
      const [only] = current.paymentSplits;
      if (current.paymentSplits.length === 1 && only && (only.amount === previous || only.amount === 0)) {
        next = { ...next, paymentSplits: [{ ...only, amount: total }] };
      }
      return next;
    });
  }, [total]);

  useEffect(() => {
    if (cartEmpty) reset();
  }, [cartEmpty, reset]);

  return { entries, update, reset };
}
