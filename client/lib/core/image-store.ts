// Browser persistence of the database image: IndexedDB "keyval-store"/"keyval" (idb-keyval's
// default store), key `tavimor_db`.
import { get, set } from 'idb-keyval';
import type { ImageStore } from './worker-host';

export const DB_IMAGE_KEY = 'tavimor_db';

export const idbImageStore: ImageStore = {
  async load() {
    const stored: unknown = await get(DB_IMAGE_KEY);
    if (stored instanceof Uint8Array) return stored;
    if (stored instanceof ArrayBuffer) return new Uint8Array(stored);
    return null;
  },
  async save(image) {
    await set(DB_IMAGE_KEY, image);
  },
};
