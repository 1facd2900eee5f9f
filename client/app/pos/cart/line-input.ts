// How the cart panel reads what the cashier typed into a line or the discount: a field that
// cannot be read puts the old value back instead of changing the sale.
import type { DiscountType } from '../../../lib/core/pure-ops';

/** The new quantity, or null when the text is not a whole number or does not change it. */
export function readQuantityField(text: string, current: number): number | null {
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return null;
  const quantity = Number(trimmed);
  return quantity === current ? null : quantity;
}

/** The new unit price, or null when the text is not a number or does not change it. */
export function readPriceField(text: string, current: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const price = Number(trimmed);
  if (!Number.isFinite(price)) return null;
  return price === current ? null : price;
}

/** A percentage stays within 0–100, an amount at least 0; unreadable text is 0. */
export function clampDiscount(value: number, type: DiscountType): number {
  if (!Number.isFinite(value) || value < 0) return 0;
  return type === 'percentage' ? Math.min(value, 100) : value;
}

/** Leftward travel that removes a line, and the speed that does it on a short flick. */
export const SWIPE_REMOVE_DISTANCE = 70;
export const SWIPE_REMOVE_SPEED = 500;
/** Shorter movements are a tap with a shaking finger, not a swipe. */
export const SWIPE_DEAD_ZONE = 10;

export interface SwipeGesture {
  /** Horizontal travel in pixels; negative is leftward. */
  dx: number;
  dy: number;
  elapsedMs: number;
}

/** Whether a released swipe on a cart line removes it. */
export function swipeRemovesLine({ dx, dy, elapsedMs }: SwipeGesture): boolean {
  const travel = -dx;
  if (travel <= SWIPE_DEAD_ZONE || Math.abs(dy) >= travel) return false;
  if (travel > SWIPE_REMOVE_DISTANCE) return true;
  const speed = elapsedMs > 0 ? (travel / elapsedMs) * 1000 : Number.POSITIVE_INFINITY;
  return speed > SWIPE_REMOVE_SPEED;
}
