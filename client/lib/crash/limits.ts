// The bounds of what the crash log keeps, in characters (UTF-16 units, as JavaScript counts).

export const MAX_CRASH_MESSAGE_LENGTH = 2000;
export const MAX_CRASH_STACK_LENGTH = 8000;
export const MAX_CRASH_CONTEXT_LENGTH = 2000;
export const MAX_CRASH_CONTENT_LENGTH = 16000;
export const MAX_FINGERPRINT_LENGTH = 255;
export const TRUNCATION_MARKER = '…[truncated]';

/** A longer text is cut to `max` and the marker appended (the result may exceed `max`). */
export function truncateForLog(value: unknown, max = 300): string {
  const text = typeof value === 'string' ? value : String(value);
  return text.length > max ? text.slice(0, max) + TRUNCATION_MARKER : text;
}

/** A longer text is cut so that text plus marker is exactly `limit` characters. */
export function truncateToLimit(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return text.slice(0, Math.max(0, limit - TRUNCATION_MARKER.length)) + TRUNCATION_MARKER;
}

/** A development-only log line; shipped builds say nothing. */
export function devLog(..._args: unknown[]): void {}
