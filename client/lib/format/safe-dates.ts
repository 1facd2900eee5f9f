// Date texts that never throw: an empty or unreadable value gives the fallback.
import { format, formatDistanceToNow } from 'date-fns';
import { toDate, type DateInput } from './dates';

/** The date in a date-fns pattern (such as "d MMM yyyy"), or the fallback. */
export function formatDateSafe(value: DateInput, pattern: string, fallback = 'Unknown date'): string {
  const date = toDate(value);
  if (!date) return fallback;
  try {
    return format(date, pattern);
  } catch {
    // A malformed pattern is the caller's fault; the screen still shows something.
    return fallback;
  }
}

/** "less than a minute", "5 minutes", "about 2 hours", "3 days"… between the value and now. */
export function formatDistanceSafe(value: DateInput, fallback = 'a while'): string {
  const date = toDate(value);
  return date ? formatDistanceToNow(date) : fallback;
}
