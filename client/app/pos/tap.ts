// What a tap on a product does at the till (a scan is handled as the same tap).
import type { CartLine, PosProduct } from '../../lib/core/pure-ops';

export const PRESCRIPTION_LOCKED = 'Cart is locked to this prescription. Edit the prescription to change medications.';

export type TapOutcome =
  /** A loaded prescription owns the cart: only the lock message. */
  | 'locked'
  /** No shelf stock: the product's line is already sourced outside, so one more unit joins it. */
  | 'add-spot-sourced'
  /** No shelf stock and no selling beyond it: the cashier decides how to source it. */
  | 'spot-source'
  | 'add';

export interface TapFacts {
  prescriptionLoaded: boolean;
  allowSaleWithoutStock: boolean;
  cart: readonly CartLine[];
}

export function tapOutcome(product: PosProduct, { prescriptionLoaded, allowSaleWithoutStock, cart }: TapFacts): TapOutcome {
  if (prescriptionLoaded) return 'locked';
  if (product.stock <= 0 && !allowSaleWithoutStock) {
    const line = cart.find((current) => current.id === product.id && current.item_type !== 'service');
    return line?.is_spot_sourced ? 'add-spot-sourced' : 'spot-source';
  }
  return 'add';
}
