import { describe, expect, it } from 'vitest';
import { dateDigitsToIso, isoToDateText, maskDateDigits } from './date-input';

describe('typed dates', () => {
  it.each([
    ['', ''],
    ['4', ''],
    ['32', '3'],
    ['1', '1'],
    ['15', '15'],
    ['151', '15/1'],
    ['1512', '15/12'],
    ['15122', '15/12/2'],
    ['15/12/2025', '15/12/2025'],
    ['151220251', '15/12/2025'],
  ])('%s shows as %s', (typed, shown) => {
    expect(maskDateDigits(typed)).toBe(shown);
  });

  it.each([
    ['15/12/2025', '2025-12-15'],
    ['29022024', '2024-02-29'],
    ['29022025', null],
    ['31042025', null],
    ['1512202', null],
    ['15120025', null],
  ])('%s is the date %s', (typed, iso) => {
    expect(dateDigitsToIso(typed)).toBe(iso);
  });

  it('writes stored days back as DD/MM/YYYY', () => {
    expect(isoToDateText('2025-03-09')).toBe('09/03/2025');
    expect(isoToDateText('')).toBe('');
    expect(isoToDateText('March')).toBe('');
  });
});
