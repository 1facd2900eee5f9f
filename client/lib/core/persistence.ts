// Coalesced saving of the database image, off the answer path. A write only counts itself
// and asks for a save; the image is copied once per save, when the save starts: once the
// write's answer has gone (see `defer`). One store is under way at a time; writes made
// meanwhile join the save that starts when it ends. A burst of writes thus costs at most two
// stores: the one under way and the newest. Explicit saves (hand-over, the page's request, the exit flush) copy at once unless a
// copy of the current state is already waiting or being stored; the exit flush never waits
// for a free place.
import { APP_EVENTS } from '../events/app-events';
import { StaleWriterError } from './image-store';
import type { CoreEvent } from './types';

export const SAVE_FAILED_EVENT_INTERVAL_MS = 300_000;
const EPOCH_MODULUS = 0xffffffff;

interface Snapshot {
  data: Uint8Array;
  /** How many writes the image holds. */
  writes: number;
}

export interface ImagePersistenceOptions {
  /** Stores the whole image under the database key. */
  store: (image: Uint8Array) => Promise<void>;
  /** A copy of the current image; called only between core calls, so always a whole database. */
  exportImage: () => Uint8Array;
  isOpen: () => boolean;
  isWriter: () => boolean;
  emit: (event: CoreEvent) => void;
  now?: () => number;
  /** Runs `task` once the write that asked for it has been answered (the background save's window). */
  defer?: (task: () => void) => void;
}

export interface ImagePersistence {
  /** Counts a committed write and schedules its save; takes no snapshot. */
  noteWrite(): void;
  /** True when the state at this call, or a later one, reached storage. */
  saveDatabase(): Promise<boolean>;
  /** The page is going: stores the current state now, beside any store under way. */
  flush(): Promise<boolean>;
  /** Resolves once no save is due or under way. */
  settled(): Promise<void>;
  hasUnpersistedWrites(): boolean;
  /** The in-memory image is now the stored one (it was just loaded from storage). */
  markStored(): void;
  readonly epoch: number;
}

const STORES_UNDER_WAY = 1;

const clock = () => globalThis.performance?.now?.() ?? Date.now();

/** Keeps the latest duration under `name` in the performance timeline (one entry, for profiling). */
function measure(name: string, start: number) {
  const timeline = globalThis.performance;
  if (!timeline?.measure || !timeline.clearMeasures) return;
  timeline.clearMeasures(name);
  timeline.measure(name, { start, end: clock() });
}

export function createImagePersistence(options: ImagePersistenceOptions): ImagePersistence {
  const now = options.now ?? Date.now;
  const defer = options.defer ?? ((task: () => void) => void setTimeout(task, 0));
  let epoch = 0;
  // Writes counted, and how many of them the newest stored image holds. They only grow, so a
  // save can tell whether a stored image already covers a state.
  let writes = 0;
  let storedWrites = 0;
  // The snapshot waiting for its store, and the writes of the one being stored.
  let pending: Snapshot | null = null;
  let storingWrites: number | null = null;
  let chain: Promise<void> = Promise.resolve();
  let scheduled: Promise<void> | null = null;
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

  /** The newest state already snapshotted, stored or on its way. */
  function coveredWrites(): number {
    return Math.max(storedWrites, pending?.writes ?? 0, storingWrites ?? 0);
  }

  let storesUnderWay = 0;

  async function store(snapshot: Snapshot) {
    storesUnderWay += 1;
    storingWrites = Math.max(storingWrites ?? 0, snapshot.writes);
    const started = clock();
    try {
      await options.store(snapshot.data);
      storedWrites = Math.max(storedWrites, snapshot.writes);
      measure('tavimor:image-store', started);
    } catch (error) {
      reportFailure(error);
    } finally {
      storesUnderWay -= 1;
      if (storesUnderWay === 0) storingWrites = null;
    }
    // Writes made while this store ran: their save follows. A failure with nothing new is
    // not retried here; the next write or explicit save tries again.
    if (writes > snapshot.writes) schedule();
  }

  async function storeNext() {
    const snapshot = pending;
    pending = null;
    if (snapshot) await store(snapshot);
  }

  /** A copy of the image now, or null when it could not be taken. */
  function copyImage(): Snapshot | null {
    if (!options.isOpen() || !options.isWriter()) return null;
    const started = clock();
    try {
      const data = options.exportImage();
      measure('tavimor:image-snapshot', started);
      return { data, writes };
    } catch (error) {
      reportFailure(error);
      return null;
    }
  }

  /** Starts storing `taken` now; a waiting copy is older, so it is dropped. */
  function storeNow(taken: Snapshot) {
    pending = null;
    chain = Promise.all([chain, store(taken)]).then(() => undefined);
  }

  /** Copies the image now and stores it, or queues it while two stores are under way. */
  function snapshot(): boolean {
    const taken = copyImage();
    if (!taken) return false;
    if (storesUnderWay < STORES_UNDER_WAY) {
      storeNow(taken);
    } else {
      pending = taken;
      chain = chain.then(storeNext);
    }
    return true;
  }

  function schedule() {
    if (scheduled) return;
    scheduled = new Promise<void>((done) =>
      defer(() => {
        scheduled = null;
        // With no place free, the store that ends next schedules this save again.
        if (storesUnderWay < STORES_UNDER_WAY && coveredWrites() < writes) snapshot();
        done();
      }),
    );
  }

  return {
    noteWrite() {
      epoch = (epoch + 1) % EPOCH_MODULUS;
      writes += 1;
      if (options.isOpen() && options.isWriter()) schedule();
    },
    async saveDatabase() {
      if (!options.isOpen() || !options.isWriter()) return false;
      const target = writes;
      if (coveredWrites() < target && !snapshot()) return false;
      // The stores queued so far include the one holding this state.
      await chain;
      return storedWrites >= target;
    },
    async flush() {
      if (!options.isOpen() || !options.isWriter()) return false;
      const target = writes;
      if (Math.max(storedWrites, storingWrites ?? 0) < target) {
        const taken = copyImage();
        if (!taken) return false;
        storeNow(taken);
      }
      await chain;
      return storedWrites >= target;
    },
    async settled() {
      while (scheduled || pending || storingWrites !== null) {
        if (scheduled) await scheduled;
        else await chain;
      }
    },
    hasUnpersistedWrites() {
      return pending !== null || storedWrites !== writes;
    },
    markStored() {
      storedWrites = writes;
    },
    get epoch() {
      return epoch;
    },
  };
}
