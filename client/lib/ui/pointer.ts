/** A coarse pointer: the page is driven by touch, and focusing a field opens the on-screen keyboard. */
export function isTouchDevice(): boolean {
  return typeof globalThis.matchMedia === 'function' && globalThis.matchMedia('(pointer: coarse)').matches;
}
