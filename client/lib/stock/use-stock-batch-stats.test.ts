import { describe, expect, it } from 'vitest';
import { expiryWarningDays } from './use-stock-batch-stats';

describe('the expiry warning window', () => {
  it.each([
    [30, 30],
    [0, 0],
    [36500, 36500],
    [null, 90],
    [undefined, 90],
    [-5, 90],
    [2.5, 90],
    ['30', 90],
    [36501, 90],
    [Number.NaN, 90],
  ])('%s reads as %s', (stored, days) => {
    expect(expiryWarningDays(stored)).toBe(days);
  });
});
