import { describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../lib/core';
import type { PaymentAnswer, PaymentRequest } from '../../lib/core/operations';
import { PAYMENT_FAILED_MESSAGE, REWARD_REMOVED_SUFFIX, createPaymentRunner, refusalOutcome } from './process-payment';

const request = { total: 100 } as PaymentRequest;
const answer = { saleId: 's', transactionNumber: 'TXN-1', receipt: {} } as PaymentAnswer;

describe('sending a sale', () => {
  it('a second press while the sale is being written sends nothing', async () => {
    let finish!: (value: PaymentAnswer) => void;
    const send = vi.fn(() => new Promise<PaymentAnswer>((resolve) => (finish = resolve)));
    const runner = createPaymentRunner(send);
    const first = runner.run(request);
    expect(runner.isBusy()).toBe(true);
    await expect(runner.run(request)).resolves.toEqual({ kind: 'busy' });
    expect(send).toHaveBeenCalledTimes(1);
    finish(answer);
    await expect(first).resolves.toEqual({ kind: 'completed', answer });
    expect(runner.isBusy()).toBe(false);
  });

  it('releases the busy flag after a failure', async () => {
    const send = vi.fn().mockRejectedValueOnce(new Error('boom')).mockResolvedValueOnce(answer);
    const runner = createPaymentRunner(send);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect((await runner.run(request)).kind).toBe('failed');
    expect((await runner.run(request)).kind).toBe('completed');
  });

  it.each([
    ['LOYALTY_REDEMPTION_BELOW_MINIMUM', 'Rewards must cost at least 100 points to redeem', { kind: 'reward-refused', message: `Rewards must cost at least 100 points to redeem${REWARD_REMOVED_SUFFIX}` }],
    ['INSUFFICIENT_LOYALTY_POINTS', 'Customer only has 9 unexpired points', { kind: 'reward-refused', message: `Customer only has 9 unexpired points${REWARD_REMOVED_SUFFIX}` }],
    ['LOYALTY_REWARD_REFUSED', 'Rewards need a customer', { kind: 'reward-refused', message: `Rewards need a customer${REWARD_REMOVED_SUFFIX}` }],
    ['PAYMENT_INVALID', 'Insufficient payment amount', { kind: 'refused', code: 'PAYMENT_INVALID', message: 'Insufficient payment amount' }],
    ['PRICE_MISMATCH', 'Prices changed for: Aspirin', { kind: 'refused', code: 'PRICE_MISMATCH', message: 'Prices changed for: Aspirin' }],
    ['READ_ONLY_INSPECTION', 'This is a read-only admin inspection session.', { kind: 'failed', message: PAYMENT_FAILED_MESSAGE }],
    ['DATABASE_ERROR', 'UNIQUE constraint failed: sales.transaction_number', { kind: 'failed', message: PAYMENT_FAILED_MESSAGE }],
  ])('a %s refusal shows what the cashier can act on', (code, sentence, outcome) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(refusalOutcome(new CoreError(sentence, code))).toEqual(outcome);
  });
});
