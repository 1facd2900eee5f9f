// Browser persistence of the database image: IndexedDB "keyval-store"/"keyval" (idb-keyval's
// default store), key `tavimor_db`.
import { createStore, del, delMany, get, keys, set } from 'idb-keyval';

export const DB_IMAGE_KEY = 'tavimor_db';
const UNREADABLE_PREFIX = `${DB_IMAGE_KEY}_unreadable_`;
export const DISCARDED_IMAGE_PREFIX = `${DB_IMAGE_KEY}_discarded_`;
/** How many discarded copies stay: enough to undo a few resets, never enough to fill the disk. */
export const KEPT_DISCARDED_IMAGES = 5;

/**
 * Which writer may save: each tab that becomes the writer takes the next number, and a save
 * goes through only while the stored number is still its own. A former writer that has not
 * yet heard it lost the role can then never save over the new writer's image.
 */
export const WRITER_EPOCH_KEY = `${DB_IMAGE_KEY}_writer_epoch`;

export class StaleWriterError extends Error {
  constructor() {
    super('Another tab has taken over saving the database.');
    this.name = 'StaleWriterError';
  }
}

export interface ImageStore {
  /** Whatever is stored under the database key; null when nothing is. */
  load(): Promise<unknown>;
  /**
   * Stores exactly the image's bytes, whatever the length of the buffer under the view. With
   * `epoch`, throws StaleWriterError (storing nothing) unless it is still the stored one.
   */
  save(image: Uint8Array, epoch?: number): Promise<void>;
  /** Takes the next writer number; later saves of earlier numbers are refused. */
  claimWriterEpoch?(): Promise<number>;
  /** Stores a value under a key of its own, beside the database key. */
  keepAside(key: string, value: unknown): Promise<void>;
  /** Removes the database key. */
  remove(): Promise<void>;
  /** Removes the oldest keys beginning with `prefix` (keys that sort by time) beyond the newest `keep`. */
  pruneKeptAside?(prefix: string, keep: number): Promise<void>;
}

// The same database and store idb-keyval's get and set use, for transactions over two keys.
export const KEYVAL_DATABASE = 'keyval-store';
let keyvalStore: ReturnType<typeof createStore> | null = null;
const keyval = () => (keyvalStore ??= createStore(KEYVAL_DATABASE, 'keyval'));

function committed(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = transaction.onabort = () => reject(transaction.error);
  });
}

/**
 * The image as a value of its own length: storing a view clones the whole buffer under it,
 * and readers (other tabs, backups) take the stored bytes as one image.
 */
export function wholeImage(image: Uint8Array): Uint8Array {
  return image.byteOffset === 0 && image.byteLength === image.buffer.byteLength ? image : image.slice();
}

export const idbImageStore: ImageStore = {
  async load() {
    return (await get(DB_IMAGE_KEY)) ?? null;
  },
  async save(view, epoch) {
    const image = wholeImage(view);
    if (epoch === undefined) {
      await set(DB_IMAGE_KEY, image);
      return;
    }
    await keyval()('readwrite', (store) =>
      new Promise<void>((resolve, reject) => {
        const read = store.get(WRITER_EPOCH_KEY);
        read.onerror = () => reject(read.error);
        read.onsuccess = () => {
          if ((read.result ?? 0) !== epoch) {
            store.transaction.abort();
            reject(new StaleWriterError());
            return;
          }
          committed(store.transaction).then(resolve, reject);
          store.put(image, DB_IMAGE_KEY);
          // Nothing else goes into this transaction: commit now rather than after a round trip.
          store.transaction.commit?.();
        };
      }),
    );
  },
  async claimWriterEpoch() {
    return keyval()('readwrite', (store) =>
      new Promise<number>((resolve, reject) => {
        const read = store.get(WRITER_EPOCH_KEY);
        read.onerror = () => reject(read.error);
        read.onsuccess = () => {
          const next = (typeof read.result === 'number' ? read.result : 0) + 1;
          committed(store.transaction).then(() => resolve(next), reject);
          store.put(next, WRITER_EPOCH_KEY);
        };
      }),
    );
  },
  async keepAside(key, value) {
    await set(key, value);
  },
  async remove() {
    await del(DB_IMAGE_KEY);
  },
  async pruneKeptAside(prefix, keep) {
    const kept = (await keys(keyval())).filter((key): key is string => typeof key === 'string' && key.startsWith(prefix));
    const surplus = oldestBeyond(kept, keep);
    if (surplus.length > 0) await delMany(surplus, keyval());
  },
};

/** The keys to drop so that only the newest `keep` remain; the keys end in ISO times, so they sort by age. */
export function oldestBeyond(keysWithTime: readonly string[], keep: number): string[] {
  const sorted = [...keysWithTime].sort();
  return sorted.slice(0, Math.max(0, sorted.length - keep));
}

export function unreadableImageKey(at: number): string {
  return UNREADABLE_PREFIX + new Date(at).toISOString();
}

export function discardedImageKey(at: number): string {
  return DISCARDED_IMAGE_PREFIX + new Date(at).toISOString();
}

/** The stored value as image bytes, or null when it cannot be one. */
export function asImageBytes(stored: unknown): Uint8Array | null {
  if (stored instanceof Uint8Array) return stored;
  if (stored instanceof ArrayBuffer) return new Uint8Array(stored);
  if (ArrayBuffer.isView(stored)) return new Uint8Array(stored.buffer, stored.byteOffset, stored.byteLength);
  return null;
}
