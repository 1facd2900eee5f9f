// What the core worker does with each request, apart from the worker plumbing: open the
// stored image once (setting an unreadable one aside first), answer every request exactly
// once, and persist the image after writes.
import { CORE_BAD_ANSWER, CORE_UNAVAILABLE } from './errors';
import { asImageBytes, unreadableImageKey, type ImageStore } from './image-store';
import { createImagePersistence } from './persistence';
import {
  isControlRequest,
  type WorkerCallReply,
  type WorkerCallRequest,
  type WorkerControl,
  type WorkerControlReply,
  type WorkerControlRequest,
  type WorkerNotice,
  type WorkerReply,
  type WorkerRequest,
} from './protocol';
import type { CoreAnswer } from './types';
import type { WasmCore } from './wasm-core';
import { createWriterRole, type WriterRole } from './writer-role';

export type { ImageStore } from './image-store';

export interface CoreHostOptions {
  loadCore: () => Promise<WasmCore>;
  store: ImageStore;
  role?: WriterRole;
  now?: () => number;
  /** Reports what the page must hear about outside any answer. */
  onNotice?: (notice: WorkerNotice) => void;
}

export interface CoreHost {
  handle(request: WorkerCallRequest): Promise<WorkerCallReply>;
  handle(request: WorkerControlRequest): Promise<WorkerControlReply>;
  handle(request: WorkerRequest): Promise<WorkerReply>;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function succeeded(answer: unknown): boolean {
  return isRecord(answer) && answer.result === true;
}

function errorText(answer: unknown): string {
  return isRecord(answer) && typeof answer.error === 'string' ? answer.error : 'open failed';
}

function unavailable(error: unknown): CoreAnswer {
  console.error('[DB] Failed to initialize database:', error);
  return { error: 'The database could not be opened.', code: CORE_UNAVAILABLE };
}

function mark(name: string) {
  globalThis.performance?.mark?.(name);
}

export function createCoreHost(options: CoreHostOptions): CoreHost {
  const now = options.now ?? Date.now;
  const role = options.role ?? createWriterRole();
  const notify = options.onNotice ?? (() => undefined);
  let opening: Promise<WasmCore> | null = null;
  let core: WasmCore | null = null;
  let roleApplied = false;
  // One request at a time, so each write's snapshot is taken right after that write.
  let tail: Promise<unknown> = Promise.resolve();

  const persistence = createImagePersistence({
    store: (image) => options.store.save(image),
    exportImage: () => {
      if (!core) throw new Error('The database is not open.');
      return core.exportImage();
    },
    isOpen: () => core !== null,
    isWriter: () => role.isWriter(),
    emit: (event) => notify({ kind: 'events', events: [event] }),
    now,
  });

  function applyRole(target: WasmCore) {
    const answer = target.call('setWriterRole', [role.isWriter()]);
    if (isRecord(answer) && 'error' in answer) console.error('[DB] Failed to set the writer role', answer);
  }

  role.subscribe(() => {
    if (core && roleApplied) applyRole(core);
  });

  async function openCore(): Promise<WasmCore> {
    const loaded = await options.loadCore();
    mark('tavimor:core-loaded');
    const stored = await options.store.load();
    mark('tavimor:image-read');
    if (stored !== null && stored !== undefined) {
      const image = asImageBytes(stored);
      const opened = image ? loaded.open(image) : { error: 'The stored value is not a database file.' };
      if (succeeded(opened)) {
        mark('tavimor:image-opened');
        return loaded;
      }
      // Keep the unreadable image before anything can save over it; if that fails, stay closed.
      const keptAs = unreadableImageKey(now());
      await options.store.keepAside(keptAs, stored);
      notify({ kind: 'unreadable-image', keptAs, error: errorText(opened) });
    }
    const fresh = loaded.open(null);
    if (!succeeded(fresh)) throw new Error(errorText(fresh));
    mark('tavimor:image-opened');
    return loaded;
  }

  function ready(): Promise<WasmCore> {
    if (!opening) {
      opening = openCore().then((opened) => (core = opened));
      // A failed open is retried by the next request.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  }

  async function call(request: WorkerCallRequest): Promise<{ answer: CoreAnswer; saved: Promise<boolean> | null }> {
    let opened: WasmCore;
    try {
      opened = await ready();
    } catch (error) {
      return { answer: unavailable(error), saved: null };
    }
    const answer = opened.call(request.op, request.args);
    // The core opens on its first call, and only `initDatabase` (which the page sends first)
    // passes the migration flag; the role follows right after, before any other request.
    if (!roleApplied) {
      roleApplied = true;
      applyRole(opened);
    }
    if (!isRecord(answer)) {
      return { answer: { error: 'The database engine gave an unreadable answer.', code: CORE_BAD_ANSWER }, saved: null };
    }
    let saved: Promise<boolean> | null = null;
    if (Array.isArray(answer.tables) && answer.tables.length > 0) {
      persistence.noteWrite();
      saved = persistence.saveDatabase();
    }
    return { answer: answer as unknown as CoreAnswer, saved };
  }

  async function control(name: WorkerControl): Promise<{ value: unknown; saved: Promise<boolean> | null }> {
    switch (name) {
      case 'saveDatabase':
        return { value: null, saved: persistence.saveDatabase() };
      case 'flush': {
        const due = core !== null && role.isWriter() && persistence.hasUnpersistedWrites();
        return { value: null, saved: due ? persistence.saveDatabase() : Promise.resolve(false) };
      }
      case 'hasUnpersistedWrites':
        return { value: persistence.hasUnpersistedWrites(), saved: null };
      case 'getDatabaseBinary':
        return { value: core ? core.exportImage() : null, saved: null };
    }
  }

  function inTurn<T>(work: () => Promise<T>): Promise<T> {
    const turn = tail.then(work);
    tail = turn.catch(() => undefined);
    return turn;
  }

  async function handle(request: WorkerRequest): Promise<WorkerReply> {
    if (isControlRequest(request)) {
      try {
        const { value, saved } = await inTurn(() => control(request.control));
        return { id: request.id, value: saved ? await saved : value };
      } catch (error) {
        console.error('[DB] Database request failed', error);
        return { id: request.id, value: null };
      }
    }
    try {
      // The turn ends once the write's snapshot is taken; its answer waits for the store,
      // so a write shown as done is on disk, while the next request already runs.
      const { answer, saved } = await inTurn(() => call(request));
      if (saved) await saved;
      return { id: request.id, answer };
    } catch (error) {
      return {
        id: request.id,
        answer: { error: error instanceof Error ? error.message : 'The operation failed.', code: 'INTERNAL_ERROR' },
      };
    }
  }

  return { handle } as CoreHost;
}
