// What the database provider tells the user, and for how long.

export const DB_MESSAGES = {
  becameWriter: 'This tab can now save changes.',
  promotionFailed: "Couldn't reconnect this tab to the local database. Please reload the page.",
  readOnlyWriteBlocked: 'This tab is read-only because Tavimor is already open in another tab or window.',
  saveFailed: 'Unable to save local data - your device may be low on storage.',
  takeoverFailed: "Couldn't take over as the writer tab. Try closing the other window manually.",
  discardFailed: 'Could not clear the local database, so nothing was reset. Close any other Tavimor tabs and try again.',
  banner: 'Read-only tab: Tavimor is already open elsewhere. Switch to that window, or close it, to make changes here.',
  bannerNoLocks:
    'Read-only tab: this browser cannot coordinate Tavimor between tabs, so no tab of it can save changes here. Open Tavimor in an up-to-date browser to make changes.',
  bannerLockFailed:
    'Read-only tab: this browser could not coordinate Tavimor between tabs, so this tab cannot save changes. Reload the page to try again.',
  useThisWindow: 'Use this window instead',
  askingOtherWindow: 'Asking other window…',
  forceTakeover: 'Couldn’t reach it — force takeover',
  takingOver: 'Taking over…',
} as const;

export const DB_TOAST_MS = {
  becameWriter: 5000,
  promotionFailed: 15000,
  readOnlyWriteBlocked: 8000,
  saveFailed: 10000,
  takeoverFailed: 8000,
  discardFailed: 10000,
} as const;

/** At most one read-only toast per this many milliseconds, however many writes are refused. */
export const READ_ONLY_TOAST_INTERVAL_MS = 10_000;

/** A gate that opens at most once per `intervalMs`. */
export function createRateLimiter(intervalMs: number, now: () => number = Date.now): () => boolean {
  let last = Number.NEGATIVE_INFINITY;
  return () => {
    const at = now();
    if (at - last < intervalMs) return false;
    last = at;
    return true;
  };
}
