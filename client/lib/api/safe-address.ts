// Addresses a stored override may point the page at. Anything else would let a script or a
// stale setting send the bearer token, a password or crash details elsewhere in clear.

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function isSafeOverrideAddress(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === 'https:') return true;
  return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
}

/** The override when it is safe; otherwise null, with a warning naming what was ignored. */
export function honouredOverride(address: string | null, what: string): string | null {
  if (!address) return null;
  if (isSafeOverrideAddress(address)) return address;
  console.warn(`Ignoring the ${what} override "${address}": only an https:// address or a loopback http:// address is allowed.`);
  return null;
}
