// Who this device is to the cloud: a stable id made once, and a readable label.
import { isOstra } from '../core/mode';
import { readKey, STORAGE_KEYS, writeKey } from '../storage/keys';

let memoryDeviceId: string | null = null;

function newDeviceId(): string {
  let random = '';
  while (random.length < 9) random += Math.random().toString(36).slice(2);
  return `TVR-${random.slice(0, 9).toUpperCase()}`;
}

/** "TVR-" and 9 upper-case base-36 characters, created once and never changed. */
export function getDeviceId(): string {
  const stored = readKey(STORAGE_KEYS.deviceId);
  if (stored) return stored;
  const id = memoryDeviceId ?? newDeviceId();
  memoryDeviceId = id;
  writeKey(STORAGE_KEYS.deviceId, id);
  return id;
}

const BROWSERS: Array<[RegExp, string]> = [
  [/edg\//i, 'Edge'],
  [/opr\/|opera/i, 'Opera'],
  [/chrome\//i, 'Chrome'],
  [/firefox\//i, 'Firefox'],
  [/safari\//i, 'Safari'],
];
const SYSTEMS: Array<[RegExp, string]> = [
  [/android/i, 'Android'],
  [/iphone|ipad|ipod/i, 'iOS'],
  [/windows/i, 'Windows'],
  [/mac os x/i, 'macOS'],
  [/linux/i, 'Linux'],
];

function firstMatch(text: string, table: Array<[RegExp, string]>, fallback: string): string {
  return table.find(([pattern]) => pattern.test(text))?.[1] ?? fallback;
}

/** "Desktop App (<OS>)" in the desktop shell, "<browser> on <OS>" in a browser. */
export function getDeviceLabel(
  userAgent: string | null = globalThis.navigator?.userAgent ?? null,
  desktop: boolean = isOstra(),
): string {
  if (userAgent === null) return 'Unknown device';
  const system = firstMatch(userAgent, SYSTEMS, 'an unknown OS');
  if (desktop) return `Desktop App (${system})`;
  return `${firstMatch(userAgent, BROWSERS, 'a browser')} on ${system}`;
}
