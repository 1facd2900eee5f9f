import { describe, expect, it } from 'vitest';
import { checkPaymentEntry } from './payment-entry';

const format = (n: number) => `₦${n.toFixed(2)}`;

describe('payment entry', () => {
  it.each([
    ['', { kind: 'ignore' }],
    ['abc', { kind: 'ignore' }],
    ['0', { kind: 'ignore' }],
    ['-50', { kind: 'ignore' }],
    ['Infinity', { kind: 'ignore' }],
    ['1000.01', { kind: 'refuse', message: 'Payment cannot exceed the outstanding balance of ₦1000.00.' }],
    ['1000', { kind: 'record', amount: 1000 }],
    [' 250.5 ', { kind: 'record', amount: 250.5 }],
  ])('%j against a balance of 1,000', (typed, want) => {
    expect(checkPaymentEntry(typed, 1000, format)).toEqual(want);
  });
});
