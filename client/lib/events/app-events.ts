// Page-wide application events, carried as custom events of the page's global object.

export const APP_EVENTS = {
  syncCompleted: 'tavim_sync_completed',
  dbSaveFailed: 'tavim_db_save_failed',
  dbReadOnlyWriteBlocked: 'tavim_db_read_only_write_blocked',
  authTokenSet: 'auth_token_set',
  authTokenCleared: 'auth_token_cleared',
} as const;

export type AppEventName = (typeof APP_EVENTS)[keyof typeof APP_EVENTS];

// Where the page has no global event target (a test runner), events stay within this module.
const detached = new EventTarget();

function target(): EventTarget {
  return typeof globalThis.dispatchEvent === 'function' ? globalThis : detached;
}

export function emitAppEvent(name: string, detail?: unknown): void {
  target().dispatchEvent(new CustomEvent(name, { detail }));
}

/** Calls `handler` with each event's detail; the returned function unsubscribes. */
export function onAppEvent<T = unknown>(name: string, handler: (detail: T) => void): () => void {
  const events = target();
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  events.addEventListener(name, listener);
  return () => events.removeEventListener(name, listener);
}
