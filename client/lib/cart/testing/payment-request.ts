import type { PaymentRequest } from '../../core/operations';
import type { CartLine } from '../../core/pure-ops';

/** A card sale of `cart` with nothing else set, as the checkout sends it; tests override fields. */
export function cardPayment(cart: CartLine[], total: number, overrides: Partial<PaymentRequest> = {}): PaymentRequest {
  return {
    cart,
    discount: 0,
    discountType: 'fixed',
    redeemedOption: null,
    isResellerSale: false,
    markupType: null,
    customerId: null,
    prescriptionId: null,
    isRefill: false,
    paymentMethod: 'card',
    amountPaid: '',
    selectedAccountId: '',
    paymentSplits: [],
    saleNote: '',
    total,
    ...overrides,
  };
}
