import type { POSCart } from '../../../lib/cart/use-pos-cart';
import type { CartLine } from '../../../lib/core/pure-ops';
import type { DispensingPrescription, PosCustomer } from '../types';

export interface CartPanelProps {
  cart: POSCart;
  customer: PosCustomer | null;
  onCustomerChange(customer: PosCustomer | null): void;
  prescription: DispensingPrescription | null;
  /** Called after the panel's own checks (empty cart, reseller markup type) passed. */
  onCharge(): void;
  onPreview(): void;
  onViewHeld(): void;
  /** The screen asks "Clear Cart?" (Escape asks it too). */
  onClearRequest(): void;
  /** "Source outside" or "Spot Sourced" on a line. */
  onSpotSource(line: CartLine): void;
}

/** The sale: customer, lines, totals and actions. */
export function CartPanel(_props: CartPanelProps) {
  return <div data-cart-panel />;
}

/** Narrow screens: a bottom bar with the line count and total that opens the panel as a drawer titled "Cart". */
export function CartDrawer(_props: CartPanelProps) {
  return <div data-cart-drawer />;
}
