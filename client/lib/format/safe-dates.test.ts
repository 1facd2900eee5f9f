import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatDateSafe, formatDistanceSafe } from './safe-dates';

describe('formatDateSafe', () => {
  it.each([
    [new Date(2025, 2, 3, 16, 5), 'd MMM yyyy, HH:mm', '3 Mar 2025, 16:05'],
    ['2025-03-13', 'dd/MM/yyyy', '13/03/2025'],
    [Date.UTC(2025, 0, 2, 12), 'yyyy', '2025'],
  ])('formats %s with %s', (value, pattern, expected) => {
    expect(formatDateSafe(value, pattern)).toBe(expected);
  });

  it.each([[null], [undefined], [''], ['not a date'], [Number.NaN]])('gives the fallback for %s', (value) => {
    expect(formatDateSafe(value, 'yyyy')).toBe('Unknown date');
    expect(formatDateSafe(value, 'yyyy', '—')).toBe('—');
  });

  it('gives the fallback for a pattern date-fns refuses', () => {
    expect(formatDateSafe('2025-03-13', 'yyyy-MM-dd jj')).toBe('Unknown date');
  });
});

describe('formatDistanceSafe', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 5, 15, 12, 0, 0));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [new Date(2025, 5, 15, 11, 59, 40), 'less than a minute'],
    [new Date(2025, 5, 15, 11, 55), '5 minutes'],
    [new Date(2025, 5, 15, 10, 0), 'about 2 hours'],
    [new Date(2025, 5, 12, 12, 0), '3 days'],
    [new Date(2025, 3, 15, 12, 0), '2 months'],
    [new Date(2023, 5, 1, 12, 0), 'about 2 years'],
    [new Date(2025, 5, 20, 12, 0), '5 days'],
  ])('between %s and now is %s', (value, expected) => {
    expect(formatDistanceSafe(value)).toBe(expected);
  });

  it.each([[null], [''], ['garbage']])('gives the fallback for %s', (value) => {
    expect(formatDistanceSafe(value)).toBe('a while');
    expect(formatDistanceSafe(value, 'never')).toBe('never');
  });
});
