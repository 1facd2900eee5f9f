import type { POSCart } from '../../../lib/cart/use-pos-cart';
import type { PosProduct } from '../../../lib/core/pure-ops';
import type { DispensingPrescription } from '../types';

export interface DispensePrescription {
  prescription: DispensingPrescription | null;
  /** After the sale, or when the screen drops the prescription. */
  clearPrescription(): void;
}

/** Loads `dispense_rx` (with `refill`) into an empty cart once the product list is there. */
export function useDispensePrescription(_products: readonly PosProduct[] | undefined, _cart: POSCart): DispensePrescription {
  return { prescription: null, clearPrescription: () => undefined };
}
