import { describe, expect, it } from 'vitest';
import { clampDiscount, readPriceField, readQuantityField, swipeRemovesLine } from './line-input';

describe('reading a line quantity typed by the cashier', () => {
  it.each([
    ['5', 3, 5],
    [' 7 ', 3, 7],
    ['0', 3, 0], // the cart removes the line
    ['-2', 3, -2],
    ['3', 3, null], // unchanged
    ['', 3, null],
    ['abc', 3, null],
    ['2.5', 3, null], // quantities are whole units
    ['1e2', 3, null],
  ])('%j over %d gives %j', (text, current, expected) => {
    expect(readQuantityField(text, current)).toBe(expected);
  });
});

describe('reading a reseller unit price', () => {
  it.each([
    ['150', 100, 150],
    ['99.5', 100, 99.5],
    ['-10', 100, -10], // the cart keeps prices at 0 or more
    ['100', 100, null],
    ['', 100, null],
    ['  ', 100, null],
    ['12abc', 100, null],
  ])('%j over %d gives %j', (text, current, expected) => {
    expect(readPriceField(text, current)).toBe(expected);
  });
});

describe('the discount editor limits', () => {
  it.each([
    [150, 'percentage', 100],
    [100, 'percentage', 100],
    [12.5, 'percentage', 12.5],
    [-5, 'percentage', 0],
    [150, 'fixed', 150],
    [-5, 'fixed', 0],
    [Number.NaN, 'fixed', 0],
  ] as const)('%d as %s becomes %d', (value, type, expected) => {
    expect(clampDiscount(value, type)).toBe(expected);
  });
});

describe('a swipe on a cart line', () => {
  it.each([
    // dx, dy, ms, removes
    [-71, 0, 1000, true], // far enough, however slow
    [-70, 0, 1000, false], // 70 px is not more than 70
    [-40, 0, 50, true], // 800 px/s
    [-40, 0, 80, false], // exactly 500 px/s
    [-40, 0, 79, true],
    [-8, 0, 1, false], // a shaking tap, however quick
    [71, 0, 100, false], // rightward
    [-90, 95, 100, false], // mostly downward: the list scrolls
    [-30, 0, 0, true], // no measurable time: a flick
  ])('dx %d dy %d in %d ms removes: %s', (dx, dy, elapsedMs, removes) => {
    expect(swipeRemovesLine({ dx, dy, elapsedMs })).toBe(removes);
  });
});
