// A build whose script chunks fail to load (an update replaced them) reloads once per device
// and build; if the chunks still fail after that, the error screen shows instead.
import { BUILD_SHA } from '../constants/app';
import { STORAGE_KEYS } from '../storage/keys';

const CHUNK_PATTERNS = [
  /Loading (?:CSS )?chunk [\w.-]+ failed/i,
  /Failed to fetch dynamically imported module/i,
  /Importing a module script failed/i,
  /error loading dynamically imported module/i,
  /Unexpected token '<'/i,
];

function messageOf(error: unknown): string | null {
  if (error === null || error === undefined) return null;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return null;
}

export function isChunkLoadError(error: unknown): boolean {
  const message = messageOf(error);
  if (message === null) return false;
  // A server answering JSON with an HTML page is a different fault.
  if (/is not valid JSON/i.test(message)) return false;
  return CHUNK_PATTERNS.some((pattern) => pattern.test(message));
}

export function chunkReloadGuardKey(buildSha: string = BUILD_SHA): string {
  return `${STORAGE_KEYS.chunkReloadGuard}:${buildSha}`;
}

/** False when this build already reloaded once; otherwise records the reload and answers true. */
export function shouldReloadForChunkError(buildSha: string = BUILD_SHA, now: () => Date = () => new Date()): boolean {
  try {
    const storage = globalThis.localStorage;
    const key = chunkReloadGuardKey(buildSha);
    if (storage.getItem(key) !== null) return false;
    storage.setItem(key, now().toISOString());
    return true;
  } catch {
    // Without storage there is no guard to consult; one reload is still the best chance.
    return true;
  }
}
