// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

afterEach(cleanup);
import { LinePriceNote, PriceAdjustmentBadge } from './price-notes';

const text = (node: React.ReactElement) => render(node).container.textContent;

describe('LinePriceNote', () => {
  it.each([
    [95, 100, 'list ₦100 · −₦5 each'],
    [110, 100, 'list ₦100 · +₦10 each'],
    [99.996, 100, ''],
    [100.005, 100, ''],
    [95, null, ''],
  ])('a line at %s against a list of %s shows %j', (unit, list, shown) => {
    expect(text(<LinePriceNote unitPrice={unit} listPrice={list} currency="NGN" />)).toBe(shown);
  });
});

describe('PriceAdjustmentBadge', () => {
  it.each([
    [10, 0, '+₦10'],
    [0, 5, 'Price cut −₦5'],
    [2, 3, '+₦2Price cut −₦3'],
    [0.005, 0.004, ''],
  ])('markup %s and cut %s show %j', (markup, cut, shown) => {
    expect(text(<PriceAdjustmentBadge markup={markup} cut={cut} currency="NGN" />)).toBe(shown);
  });
});
