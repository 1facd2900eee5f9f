// Bottom action bars (the till's cart foot, a dialog's footer) lift the toast area above them,
// so a toast never covers a button the cashier is about to press. Each bar registers its element;
// the highest bar under the toasts sets `--toast-clearance` on the document, which the toast
// area takes as its bottom offset.
import { useCallback, useRef } from 'react';

export const TOAST_CLEARANCE_VARIABLE = '--toast-clearance';

// Each bar with the parent it had when it came: a bar that has left the page has none.
const bars = new Map<HTMLElement, HTMLElement | null>();
let observer: ResizeObserver | null = null;
let frame: number | null = null;
let listening = false;

// The toast area's own width at the bottom right (the toast library's default).
export const TOAST_WIDTH = 356;
const TOAST_EDGE = 16;

export interface BarBox {
  top: number;
  right: number;
}

/**
 * The room the bars need below the toasts: from the top of the highest bar that reaches into
 * the toasts' column at the bottom right and sits in the lower two thirds of the window, to the
 * window's bottom. A bar higher up is not a bottom bar (a short dialog's footer mid-screen).
 */
export function clearanceFor(boxes: readonly BarBox[], windowWidth: number, windowHeight: number): number {
  const column = windowWidth - TOAST_EDGE - TOAST_WIDTH;
  let clearance = 0;
  for (const box of boxes) {
    if (box.right <= column || box.top < windowHeight / 3 || box.top >= windowHeight) continue;
    clearance = Math.max(clearance, windowHeight - box.top);
  }
  return Math.round(clearance);
}

function measure() {
  frame = null;
  const boxes: BarBox[] = [];
  for (const bar of bars.keys()) {
    const box = bar.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) boxes.push(box);
  }
  const clearance = clearanceFor(boxes, window.innerWidth, window.innerHeight);
  document.documentElement.style.setProperty(TOAST_CLEARANCE_VARIABLE, `${clearance}px`);
}

/** Measures on the next frame, once the layout of this one is done. */
function remeasure() {
  if (frame === null) frame = requestAnimationFrame(measure);
}

// A bar moves when the window resizes, when the page under it scrolls, and when a dialog grows or
// finishes opening.
function startListening() {
  if (listening) return;
  listening = true;
  window.addEventListener('resize', remeasure);
  document.addEventListener('scroll', remeasure, { capture: true, passive: true });
  document.addEventListener('animationend', remeasure, true);
  document.addEventListener('transitionend', remeasure, true);
  observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(remeasure);
}

function stopListening() {
  if (!listening) return;
  listening = false;
  window.removeEventListener('resize', remeasure);
  document.removeEventListener('scroll', remeasure, { capture: true });
  document.removeEventListener('animationend', remeasure, true);
  document.removeEventListener('transitionend', remeasure, true);
  observer?.disconnect();
  observer = null;
}

function addBar(bar: HTMLElement) {
  startListening();
  bars.set(bar, bar.parentElement);
  observer?.observe(bar);
  if (bar.parentElement) observer?.observe(bar.parentElement);
  remeasure();
}

function removeBar(bar: HTMLElement) {
  const parent = bars.get(bar);
  bars.delete(bar);
  observer?.unobserve(bar);
  if (parent) observer?.unobserve(parent);
  if (bars.size === 0) stopListening();
  remeasure();
}

/** A ref for a bottom action bar: while it is on the page, toasts rise above it. */
export function useRaisesToasts<T extends HTMLElement>(): (element: T | null) => void {
  const current = useRef<T | null>(null);
  return useCallback((element: T | null) => {
    if (current.current === element) return;
    if (current.current) removeBar(current.current);
    current.current = element;
    if (element) addBar(element);
  }, []);
}
