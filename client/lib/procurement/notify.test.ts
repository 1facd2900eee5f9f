import { describe, expect, it } from 'vitest';
import { sellingPriceUpdateMessage } from './notify';

describe('the selling-price message', () => {
  it.each([
    [0, null],
    [-1, null],
    [Number.NaN, null],
    [1, 'Selling price updated for 1 item'],
    [2, 'Selling price updated for 2 items'],
    [12, 'Selling price updated for 12 items'],
  ])('%s changed prices: %s', (count, message) => {
    expect(sellingPriceUpdateMessage(count)).toBe(message);
  });
});
