// The arithmetic of pull to refresh, apart from the touch handling so it can be checked alone.

export const PULL_THRESHOLD = 64;
export const PULL_DEAD_ZONE = 12;
export const PULL_MAX = 96;

/** The shown distance for a finger movement: half of what passed the dead zone, at most 96. */
export function pullDistanceFor(deltaY: number): number {
  if (deltaY < PULL_DEAD_ZONE) return 0;
  return Math.min((deltaY - PULL_DEAD_ZONE) / 2, PULL_MAX);
}

/** A movement more horizontal than vertical is a swipe, not a pull. */
export function isHorizontalMovement(deltaX: number, deltaY: number): boolean {
  return Math.abs(deltaX) > Math.abs(deltaY);
}

export function releaseRefreshes(distance: number): boolean {
  return distance >= PULL_THRESHOLD;
}

/** The indicator's angle: a full turn at the threshold. */
export function indicatorAngle(distance: number): number {
  return 360 * Math.min(distance / PULL_THRESHOLD, 1);
}
