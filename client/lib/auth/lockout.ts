// How a lock-out's remaining time reads on screen.

/** "45s" under a minute, otherwise whole minutes rounded up ("2m"); never below one second. */
export function formatLockoutRemaining(ms: number): string {
  const seconds = Math.max(1, Math.ceil(ms / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.ceil(seconds / 60)}m`;
}

export function lockedOutMessage(remainingMs: number): string {
  return `Too many failed attempts. Try again in ${formatLockoutRemaining(remainingMs)}.`;
}
