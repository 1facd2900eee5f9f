import { describe, expect, it } from 'vitest';
import { rowWindow } from './row-window';

describe('rowWindow', () => {
  it.each([
    // count, scrollTop, viewHeight → from, to
    [0, 0, 600, 0, 0],
    [5, 0, 600, 0, 5],
    [1000, 0, 560, 0, 18],
    [1000, 5600, 560, 92, 118],
    [1000, 55_440, 560, 982, 1000],
    [1000, 999_999, 560, 1000, 1000],
    [1000, -50, 560, 0, 18],
  ])('%i rows scrolled to %i in a view of %i draw rows %i to %i', (count, top, view, from, to) => {
    const window = rowWindow(count, top, view);
    expect([window.from, window.to]).toEqual([from, to]);
    expect(window.above + (window.to - window.from) * 56 + window.below).toBe(count * 56);
  });
});
