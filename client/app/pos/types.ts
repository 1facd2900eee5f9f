// What the till's parts hand each other: the screen owns the customer, the prescription being
// dispensed and the dialogs; the tabs and the cart panel report taps and requests to it.
import type { CustomerPick } from '../../lib/core/operations';

export type PosTab = 'products' | 'services' | 'history';

/** The customer chosen for the sale (none = walk-in). */
export type PosCustomer = CustomerPick;

/** The prescription loaded from the address, kept for checkout. */
export interface DispensingPrescription {
  id: string;
  isRefill: boolean;
}

/** The point-of-sale product list as its query gives it. */
export interface PosProductsSource<T> {
  data: readonly T[] | undefined;
  isLoading: boolean;
  isError: boolean;
  refetch(): unknown;
}
