import { describe, expect, it } from 'vitest';
import { indicatorAngle, isHorizontalMovement, pullDistanceFor, releaseRefreshes } from './pull-arithmetic';

describe('pull to refresh', () => {
  it.each([
    [0, 0],
    [11, 0],
    [12, 0],
    [40, 14],
    [140, 64],
    [204, 96],
    [500, 96],
  ])('a %i px movement shows %i px', (movement, shown) => expect(pullDistanceFor(movement)).toBe(shown));

  it('refreshes from 64 and turns the indicator a full circle there', () => {
    expect([releaseRefreshes(63.5), releaseRefreshes(64)]).toEqual([false, true]);
    expect([indicatorAngle(0), indicatorAngle(32), indicatorAngle(64), indicatorAngle(96)]).toEqual([0, 180, 360, 360]);
  });

  it('a movement more horizontal than vertical is not a pull', () => {
    expect([isHorizontalMovement(30, 20), isHorizontalMovement(20, 30), isHorizontalMovement(-30, 30)]).toEqual([true, false, false]);
  });
});
