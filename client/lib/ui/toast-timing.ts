import type { CSSProperties } from 'react';

export interface ToastTiming {
  duration: number;
  className: string;
  style?: CSSProperties;
}

/**
 * Toast options for a duration in milliseconds: a finite one also sets the progress bar's
 * length to the duration; an endless one (Infinity) hides the bar.
 */
export function toastTiming(duration: number): ToastTiming {
  if (!Number.isFinite(duration)) return { duration: Number.POSITIVE_INFINITY, className: 'tv-toast-endless' };
  return {
    duration,
    className: 'tv-toast-timed',
    style: { '--tv-toast-duration': `${Math.max(0, duration)}ms` } as CSSProperties,
  };
}
