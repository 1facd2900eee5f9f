import { describe, expect, it } from 'vitest';
import { describeOwedSettlement, describeStock, formatBackorderWarning, formatInsufficientStock, lowStockThreshold, stockLevel } from './stock-words';

describe('stock words', () => {
  it.each([
    [0, 10], [null, 10], [undefined, 10], [4, 4],
  ])('the low-stock threshold of %j is %d', (level, threshold) => {
    expect(lowStockThreshold(level)).toBe(threshold);
  });

  it.each([
    { stock: 0, reorder: 5, seen: true, level: 'out', words: 'Out of stock' },
    { stock: -2, reorder: 5, seen: true, level: 'out', words: 'Out of stock' },
    { stock: 5, reorder: 5, seen: true, level: 'low', words: '5 left' },
    { stock: 5, reorder: 5, seen: false, level: 'low', words: 'Low stock' },
    { stock: 10, reorder: 0, seen: false, level: 'low', words: 'Low stock' },
    { stock: 11, reorder: 0, seen: false, level: 'in', words: 'In stock' },
    { stock: 11, reorder: 0, seen: true, level: 'in', words: '11 left' },
  ])('$stock units at reorder $reorder (seen: $seen) is $words', ({ stock, reorder, seen, level, words }) => {
    expect(stockLevel(stock, reorder)).toBe(level);
    expect(describeStock(stock, reorder, seen)).toBe(words);
  });

  it.each([
    [1, true, 'Insufficient stock — only 1 unit available'],
    [3, true, 'Insufficient stock — only 3 units available'],
    [0, true, 'Insufficient stock — only 0 units available'],
    [3, false, 'Not enough stock for that quantity'],
  ])('insufficient stock of %d (seen: %s)', (available, seen, text) => {
    expect(formatInsufficientStock(available as number, seen as boolean)).toBe(text);
  });

  it.each([
    [2, 5, true, 'Only 2 in stock. 3 will be recorded as owed until stock is received.'],
    [0, 4, true, 'Nothing in stock. 4 will be recorded as owed until stock is received.'],
    [-3, 4, true, 'Nothing in stock. 4 will be recorded as owed until stock is received.'],
    [2, 5, false, 'More than the recorded stock. The extra will be recorded as owed.'],
  ])('backorder warning for %d in stock and %d asked (seen: %s)', (stock, requested, seen, text) => {
    expect(formatBackorderWarning(stock as number, requested as number, seen as boolean)).toBe(text);
  });

  it.each([
    [5, 3, true, '5 already sold before this delivery. All 3 go to those sales; none go on the shelf.'],
    [5, 5, true, '5 already sold before this delivery. All 5 go to those sales; none go on the shelf.'],
    [2, 7, true, '2 already sold before this delivery. 5 will go on the shelf.'],
    [2, 7, false, 'Some of this was already sold before the delivery and is taken off what goes on the shelf.'],
  ])('owed settlement of %d owed and %d received (seen: %s)', (owed, received, seen, text) => {
    expect(describeOwedSettlement(owed as number, received as number, seen as boolean)).toBe(text);
  });
});
