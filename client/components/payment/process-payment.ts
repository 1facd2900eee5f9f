// Sends one sale to the core and turns its answer into what the cashier sees. The core checks
// the tender and writes the sale in one transaction; the shell only guards against a second
// press and words the outcome.
import type { CoreClient } from '../../lib/core';
import { toCoreError } from '../../lib/core';
import type { PaymentAnswer, PaymentRequest } from '../../lib/core/operations';

export type { PaymentAnswer, PaymentRequest };

export type PaymentOutcome =
  | { kind: 'completed'; answer: PaymentAnswer }
  | { kind: 'reward-refused'; message: string }
  | { kind: 'refused'; message: string; code: string }
  | { kind: 'failed'; message: string }
  | { kind: 'busy' };

export const PAYMENT_FAILED_MESSAGE = 'Payment failed — nothing was saved and your cart is intact. Please try again.';
export const REWARD_REMOVED_SUFFIX = '. The reward has been removed - please try the sale again.';
export const SALE_COMPLETED_MESSAGE = 'Transaction completed successfully!';

const REWARD_REFUSALS = new Set(['LOYALTY_REDEMPTION_BELOW_MINIMUM', 'INSUFFICIENT_LOYALTY_POINTS', 'LOYALTY_REWARD_REFUSED']);
// Refusals the cashier can act on, shown in their own words; any other failure is the
// generic sentence, since nothing was written either way.
const STATED_REFUSALS = new Set(['PAYMENT_INVALID', 'PRICE_MISMATCH', 'NOT_SIGNED_IN', 'PERMISSION_DENIED', 'CUSTOMER_NOT_FOUND']);

export function sendSale(core: CoreClient, request: PaymentRequest): Promise<PaymentAnswer> {
  return core.call('handlePayment', [request]);
}

/** Reads a failed sale's error into what the dialog shows. */
export function refusalOutcome(reason: unknown): PaymentOutcome {
  const error = toCoreError(reason);
  if (REWARD_REFUSALS.has(error.code)) return { kind: 'reward-refused', message: `${error.message}${REWARD_REMOVED_SUFFIX}` };
  if (STATED_REFUSALS.has(error.code)) return { kind: 'refused', message: error.message, code: error.code };
  console.error('Payment failed', reason);
  return { kind: 'failed', message: PAYMENT_FAILED_MESSAGE };
}

/**
 * One sale at a time: a press while a sale is being written answers `busy` and sends nothing.
 * The busy flag is released however the call ends.
 */
export function createPaymentRunner(send: (request: PaymentRequest) => Promise<PaymentAnswer>) {
  let busy = false;
  return {
    isBusy: () => busy,
    async run(request: PaymentRequest): Promise<PaymentOutcome> {
      if (busy) return { kind: 'busy' };
      busy = true;
      try {
        return { kind: 'completed', answer: await send(request) };
      } catch (reason) {
        return refusalOutcome(reason);
      } finally {
        busy = false;
      }
    },
  };
}
