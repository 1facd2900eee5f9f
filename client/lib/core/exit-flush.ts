// Saves unsaved writes when the page is hidden or left. A write answers before its image is
// stored, so this is what keeps the last answered writes when the page goes.

interface ExitEvents {
  addEventListener(type: string, listener: () => void): void;
}

export interface ExitFlushTarget {
  window: ExitEvents;
  document: ExitEvents & { visibilityState: string };
}

let installed = false;

/** Installs the listeners at most once per page; answers whether it installed them now. */
export function installExitFlush(flush: () => Promise<unknown>, target?: ExitFlushTarget): boolean {
  const where = target ?? (typeof document === 'undefined' ? null : { window, document });
  if (installed || !where) return false;
  installed = true;
  const run = () => {
    flush().catch((error: unknown) => console.error('[DB] Exit save failed', error));
  };
  where.window.addEventListener('pagehide', run);
  where.document.addEventListener('visibilitychange', () => {
    if (where.document.visibilityState === 'hidden') run();
  });
  return true;
}
