// Swipe navigation between the four main pages on touch screens.
import { BOTTOM_BAR_PATHS } from './rules';

export const SWIPE_MIN_DISTANCE = 50;
export const SWIPE_CLEAR_MS = 300;

export type SwipeOutcome = { kind: 'navigate'; to: string; direction: 'left' | 'right' } | { kind: 'more' } | null;

/** Where a released swipe leads: dx > 0 is a movement to the right (the previous page). */
export function swipeOutcome(pathname: string, dx: number, dy: number): SwipeOutcome {
  if (Math.abs(dx) <= SWIPE_MIN_DISTANCE || Math.abs(dx) <= Math.abs(dy)) return null;
  const index = BOTTOM_BAR_PATHS.findIndex((path) => pathname.startsWith(path));
  if (index < 0) return null;
  if (dx > 0) return index > 0 ? { kind: 'navigate', to: BOTTOM_BAR_PATHS[index - 1]!, direction: 'right' } : null;
  if (index === BOTTOM_BAR_PATHS.length - 1) return { kind: 'more' };
  return { kind: 'navigate', to: BOTTOM_BAR_PATHS[index + 1]!, direction: 'left' };
}

/** A touch that starts inside a horizontally scrollable element belongs to that element. */
export function startsInHorizontalScroller(target: EventTarget | null): boolean {
  let node = target instanceof Element ? target : null;
  while (node && node !== document.body) {
    const style = getComputedStyle(node);
    if ((style.overflowX === 'auto' || style.overflowX === 'scroll') && node.scrollWidth > node.clientWidth) return true;
    node = node.parentElement;
  }
  return false;
}
