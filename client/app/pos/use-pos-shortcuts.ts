// The till's keys on the window: search focus, the payment methods and what Escape does.
import { useEffect, useRef } from 'react';
import { anyDialogOpen } from '../../lib/search';
import type { PaymentMethod } from '../../lib/core/pure-ops';

export const PAYMENT_KEYS: Readonly<Record<string, PaymentMethod>> = { F2: 'cash', F3: 'card', F4: 'credit', F5: 'mixed' };

export interface PosShortcutHandlers {
  focusSearch(): void;
  /** F2–F5, only with lines in the cart and no dialog open. */
  pay(method: PaymentMethod): void;
  hasLines(): boolean;
  searchText(): string;
  clearSearch(): void;
  /** Escape's last step: "Clear Cart?" when the cart may be cleared. */
  askClearCart(): void;
}

export function usePosShortcuts(handlers: PosShortcutHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const h = latest.current;
      const key = event.key;
      if (key === 'F1' || ((event.altKey || event.ctrlKey) && !event.metaKey && key.toLowerCase() === 's')) {
        event.preventDefault();
        h.focusSearch();
        return;
      }
      const method = PAYMENT_KEYS[key];
      if (method && !event.altKey && !event.ctrlKey && !event.metaKey) {
        // The browser's own meaning of these keys (help, reload) never applies at the till.
        event.preventDefault();
        if (h.hasLines() && !anyDialogOpen()) h.pay(method);
        return;
      }
      if (key !== 'Escape') return;
      // An open dialog (payment, "Sale Completed" or any other) closes itself on Escape, and
      // that is all the key does; the payment dialog stays while a payment is being sent.
      if (anyDialogOpen()) return;
      if (h.searchText()) h.clearSearch();
      else if (h.hasLines()) h.askClearCart();
    };
    // Capture: the dialogs are read as they were when the key went down, before one's own
    // Escape handling closes it.
    window.addEventListener('keydown', onKeyDown, { capture: true });
    return () => window.removeEventListener('keydown', onKeyDown, { capture: true });
  }, []);
}
