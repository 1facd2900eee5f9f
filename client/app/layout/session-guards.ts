// Session facts the frame decides on before drawing anything.

/** A till inspection counts while it has a session id and neither expiry time has passed. */
export function isTillInspectionActive(now: number = Date.now()): boolean {
  let text: string | null = null;
  try {
    text = globalThis.sessionStorage?.getItem('tavim_till_inspection') ?? null;
  } catch {
    return false;
  }
  if (!text) return false;
  try {
    const value = JSON.parse(text) as { sessionId?: unknown; hardExpiresAt?: unknown; idleExpiresAt?: unknown };
    if (!value || typeof value.sessionId !== 'string' || !value.sessionId) return false;
    const time = (iso: unknown) => {
      const ms = typeof iso === 'string' ? Date.parse(iso) : NaN;
      return Number.isFinite(ms) ? ms : 0;
    };
    return Math.min(time(value.hardExpiresAt), time(value.idleExpiresAt)) > now;
  } catch {
    return false;
  }
}

export function readSidebarCollapsed(): boolean {
  try {
    return globalThis.localStorage?.getItem('sidebar_collapsed') !== 'false';
  } catch {
    return true;
  }
}

export function readPeekEnabled(): boolean {
  try {
    return globalThis.localStorage?.getItem('sidebar_peek_enabled') !== 'false';
  } catch {
    return true;
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A preference that cannot be stored lasts for this page life.
  }
}

export { isTouchDevice } from '../../lib/ui/pointer';
