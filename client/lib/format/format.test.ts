import { afterEach, describe, expect, it } from 'vitest';
import { formatCurrency, formatMetricCurrency, getCurrencySymbol, isCfaSuffixCurrency, setActiveCurrency } from './currency';
import {
  DATE_RANGE_PRESETS,
  formatDateLong,
  formatDateTime,
  formatDateToDDMMYYYY,
  formatHeaderDate,
  getExpiryStatus,
  sanitizeDateDigits,
  toQueryRange,
  toUtcInstant,
} from './dates';
import { errorDescription, formatFilterLabel, getUserInitials, pluralize } from './text';

afterEach(() => setActiveCurrency(''));

describe('money', () => {
  it.each([
    [1500, undefined, '₦1,500'],
    [1500.5, 'xaf', '1,501 F'],
    [10, 'ZZZ', '₦10'],
    [12.345, 'USD', 'US$12.35'],
    [-2500, 'XOF', '-2,500 F'],
    [0.5, ' n-g-n ', '₦0.5'],
  ])('formatCurrency(%s, %s) is %s', (amount, code, expected) => {
    expect(formatCurrency(amount, code)).toBe(expected);
  });

  it('uses the active currency and keeps naira metrics whole', () => {
    setActiveCurrency('XAF');
    expect(formatCurrency(99.6)).toBe('100 F');
    expect(isCfaSuffixCurrency()).toBe(true);
    expect(getCurrencySymbol()).toBe('F');
    setActiveCurrency('NGN');
    expect(formatMetricCurrency(1234.56)).toBe('₦1,235');
    expect(formatCurrency(1234.56)).toBe('₦1,234.56');
    expect(getCurrencySymbol('nonsense')).toBe('₦');
  });
});

describe('dates', () => {
  it('writes dates the long English way', () => {
    expect(formatDateTime(new Date(2025, 2, 13, 16, 5))).toBe('13th March, 2025, 4:05 PM');
    expect(formatDateTime('not a date')).toBe('not a date');
    expect(formatDateTime(null)).toBe('N/A');
    expect(formatDateTime(new Date(2025, 2, 3, 0, 7))).toBe('3rd March, 2025, 12:07 AM');
    expect(formatDateLong('2025-03-11')).toBe('11th March, 2025');
    expect(formatDateLong('2025-03-22')).toBe('22nd March, 2025');
    expect(formatDateLong('2025-03-21', { withTime: true })).toBe('21st March, 2025, 12:00 AM');
    expect(formatDateLong('garbage')).toBe('');
    expect(formatDateToDDMMYYYY('2025-01-02')).toBe('02/01/2025');
    expect(formatHeaderDate(new Date(2025, 2, 3))).toBe('Mon, 3 Mar');
  });

  it('reads expiry against now, a bare day as local midnight', () => {
    const now = new Date(2025, 5, 10, 9, 30);
    expect(getExpiryStatus('2025-06-10', 3, now)).toBe('expired');
    expect(getExpiryStatus('2025-06-11', 3, now)).toBe('expiring_soon');
    expect(getExpiryStatus('2025-09-11', 3, now)).toBe('healthy');
    expect(getExpiryStatus('2025-07-01', 1, now)).toBe('expiring_soon');
  });

  it('turns database instants and day ranges into ISO instants', () => {
    expect(toUtcInstant('2025-01-02 03:04:05')).toBe('2025-01-02T03:04:05Z');
    expect(toUtcInstant('2025-01-02 03:04:05.250')).toBe('2025-01-02T03:04:05.250Z');
    expect(toUtcInstant('2025-01-02T03:04:05Z')).toBe('2025-01-02T03:04:05Z');
    const range = toQueryRange({ from: '2025-01-02', to: '2025-01-03' });
    expect(range.from).toBe(new Date(2025, 0, 2).toISOString());
    expect(range.to).toBe(new Date(2025, 0, 3, 23, 59, 59, 999).toISOString());
  });

  it.each([
    ['4', ''],
    ['32', '3'],
    ['31', '31'],
    ['00', '0'],
    ['0113', '011'],
    ['0100', '010'],
    ['1512', '1512'],
    ['1513', '151'],
    ['15122025', '15122025'],
    ['15/12/2025', '15122025'],
  ])('sanitizeDateDigits(%s) keeps %s', (typed, kept) => {
    expect(sanitizeDateDigits(typed)).toBe(kept);
  });

  it('computes the presets from local today', () => {
    const today = new Date(2025, 2, 15, 14);
    const byLabel = Object.fromEntries(DATE_RANGE_PRESETS.map((p) => [p.label, p.range(today)]));
    expect(byLabel['Last 7 days']).toEqual({ from: '2025-03-09', to: '2025-03-15' });
    expect(byLabel['Last month']).toEqual({ from: '2025-02-01', to: '2025-02-28' });
    expect(byLabel['Last year']).toEqual({ from: '2024-01-01', to: '2024-12-31' });
    expect(byLabel['Yesterday']).toEqual({ from: '2025-03-14', to: '2025-03-14' });
  });
});

describe('text', () => {
  it('writes small texts', () => {
    expect(getUserInitials('ada', 'obi')).toBe('AO');
    expect(getUserInitials('', null)).toBe('U');
    expect(pluralize(1, 'item')).toBe('item');
    expect(pluralize(2, 'batch', 'batches')).toBe('batches');
    expect(formatFilterLabel('all')).toBe('All');
    expect(formatFilterLabel('expiring_soon')).toBe('Expiring Soon');
    expect(errorDescription(new Error('  '))).toBeUndefined();
    expect(errorDescription('Disk full')).toBe('Disk full');
    expect(errorDescription(42)).toBeUndefined();
  });
});
