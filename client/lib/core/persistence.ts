// Coalesced saving of the database image. Each request snapshots the image at once, but only
// the newest waiting snapshot is stored, so a burst of writes costs at most two stores: the
// one under way and the newest.
import { APP_EVENTS } from '../events/app-events';
import { StaleWriterError } from './image-store';
import type { CoreEvent } from './types';

export const SAVE_FAILED_EVENT_INTERVAL_MS = 300_000;
const EPOCH_MODULUS = 0xffffffff;

interface Snapshot {
  data: Uint8Array;
  epoch: number;
  seq: number;
}

export interface ImagePersistenceOptions {
  /** Stores the whole image under the database key. */
  store: (image: Uint8Array) => Promise<void>;
  exportImage: () => Uint8Array;
  isOpen: () => boolean;
  isWriter: () => boolean;
  emit: (event: CoreEvent) => void;
  now?: () => number;
}

export interface ImagePersistence {
  /** Counts a write: the epoch moves on, so the stored image is behind until the next save. */
  noteWrite(): void;
  /** True when this call's snapshot, or a later one, reached storage. */
  saveDatabase(): Promise<boolean>;
  hasUnpersistedWrites(): boolean;
  readonly epoch: number;
}

export function createImagePersistence(options: ImagePersistenceOptions): ImagePersistence {
  const now = options.now ?? Date.now;
  let epoch = 0;
  let pending: Snapshot | null = null;
  let chain: Promise<void> = Promise.resolve();
  let requestSeq = 0;
  let storedEpoch = 0;
  let storedSeq = 0;
  let lastFailureEventAt: number | null = null;

  function reportFailure(error: unknown) {
    // Not a storage problem: another tab became the writer, and this tab now stops saving.
    if (error instanceof StaleWriterError) {
      console.warn('[DB] Not saving: another tab has taken over as the writer');
      return;
    }
    console.error('Failed to save DB to IndexedDB', error);
    const at = now();
    if (lastFailureEventAt !== null && at - lastFailureEventAt < SAVE_FAILED_EVENT_INTERVAL_MS) return;
    lastFailureEventAt = at;
    const message = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    options.emit({ name: APP_EVENTS.dbSaveFailed, detail: { error: message } });
  }

  async function storeNext() {
    const snapshot = pending;
    pending = null;
    if (!snapshot) return;
    try {
      await options.store(snapshot.data);
      storedEpoch = snapshot.epoch;
      storedSeq = snapshot.seq;
    } catch (error) {
      reportFailure(error);
    }
  }

  return {
    noteWrite() {
      epoch = (epoch + 1) % EPOCH_MODULUS;
    },
    async saveDatabase() {
      if (!options.isOpen() || !options.isWriter()) return false;
      const seq = ++requestSeq;
      let data: Uint8Array;
      try {
        // Snapshot now, before any await: the caller's state is what gets stored.
        data = options.exportImage();
      } catch (error) {
        reportFailure(error);
        return false;
      }
      pending = { data, epoch, seq };
      const step = chain.then(storeNext);
      chain = step;
      await step;
      return storedSeq >= seq;
    },
    hasUnpersistedWrites() {
      return pending !== null || storedEpoch !== epoch;
    },
    get epoch() {
      return epoch;
    },
  };
}
