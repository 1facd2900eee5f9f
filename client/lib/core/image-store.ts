// Browser persistence of the database image: IndexedDB "keyval-store"/"keyval" (idb-keyval's
// default store), key `tavimor_db`.
import { del, get, set } from 'idb-keyval';

export const DB_IMAGE_KEY = 'tavimor_db';
const UNREADABLE_PREFIX = `${DB_IMAGE_KEY}_unreadable_`;

export interface ImageStore {
  /** Whatever is stored under the database key; null when nothing is. */
  load(): Promise<unknown>;
  save(image: Uint8Array): Promise<void>;
  /** Stores a value under a key of its own, beside the database key. */
  keepAside(key: string, value: unknown): Promise<void>;
  /** Removes the database key. */
  remove(): Promise<void>;
}

export const idbImageStore: ImageStore = {
  async load() {
    return (await get(DB_IMAGE_KEY)) ?? null;
  },
  async save(image) {
    await set(DB_IMAGE_KEY, image);
  },
  async keepAside(key, value) {
    await set(key, value);
  },
  async remove() {
    await del(DB_IMAGE_KEY);
  },
};

export function unreadableImageKey(at: number): string {
  return UNREADABLE_PREFIX + new Date(at).toISOString();
}

export function discardedImageKey(at: number): string {
  return `${DB_IMAGE_KEY}_discarded_${new Date(at).toISOString()}`;
}

/** The stored value as image bytes, or null when it cannot be one. */
export function asImageBytes(stored: unknown): Uint8Array | null {
  if (stored instanceof Uint8Array) return stored;
  if (stored instanceof ArrayBuffer) return new Uint8Array(stored);
  if (ArrayBuffer.isView(stored)) return new Uint8Array(stored.buffer, stored.byteOffset, stored.byteLength);
  return null;
}
