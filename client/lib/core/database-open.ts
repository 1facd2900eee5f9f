// The page's part of opening the database: move an old local-storage image into IndexedDB,
// then open through `initDatabase` with the device's record of the old-transaction clean-up.
import { DB_IMAGE_KEY } from './image-store';
import { STORAGE_KEYS } from '../storage/keys';
import type { KeyValueStorage } from './local-storage';

export interface DatabaseOpenOptions {
  /** Local storage, or null when the page has none. */
  storage: KeyValueStorage | null;
  /** Runs before each open attempt (browser mode: the legacy image move). */
  prepare?: () => Promise<void>;
}

export interface InitDatabaseOptions {
  legacyClearedFlag: string | null;
}

export function initDatabaseOptions(storage: KeyValueStorage | null): InitDatabaseOptions {
  // Without local storage the device cannot tell, and the core must then never clear anything.
  if (!storage) return { legacyClearedFlag: 'true' };
  try {
    return { legacyClearedFlag: storage.getItem(STORAGE_KEYS.clearedLegacyV2) };
  } catch {
    return { legacyClearedFlag: 'true' };
  }
}

export function markLegacyCleared(storage: KeyValueStorage | null): void {
  try {
    storage?.setItem(STORAGE_KEYS.clearedLegacyV2, 'true');
  } catch (error) {
    console.warn('[DB] Could not record the legacy clean-up', error);
  }
}

/** The IndexedDB key-value functions the move needs (idb-keyval's get and set). */
export interface ImageKeyValue {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

function isByteList(value: unknown): value is number[] {
  return Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255);
}

/**
 * An older build kept the image in local storage as a JSON array of bytes. Workers have no
 * local storage, so the page moves it into IndexedDB before the worker reads the image.
 */
export async function migrateLegacyImage(storage: KeyValueStorage | null, images: ImageKeyValue): Promise<void> {
  try {
    const legacy = storage?.getItem(DB_IMAGE_KEY) ?? null;
    if (legacy === null) return;
    // An image already in IndexedDB is newer than any local-storage copy.
    const current = await images.get(DB_IMAGE_KEY);
    if (current !== undefined && current !== null) return;
    const bytes: unknown = JSON.parse(legacy);
    if (!isByteList(bytes)) throw new Error('The local-storage copy is not a list of bytes.');
    await images.set(DB_IMAGE_KEY, Uint8Array.from(bytes));
    storage?.removeItem(DB_IMAGE_KEY);
  } catch (error) {
    console.error('Failed to migrate legacy db', error);
  }
}
