// What the core worker does with each request, apart from the worker plumbing: open the
// stored image and migrate it once (setting aside an image that fails either), answer every
// request exactly once, and persist the image after writes. A write is answered as soon as
// the core has committed it; its save follows off the answer path (see persistence.ts), and
// the exit flush and the hand-over save store whatever is still waiting.
import { isRecord } from './envelope';
import { CORE_UNAVAILABLE } from './errors';
import {
  asImageBytes,
  DISCARDED_IMAGE_PREFIX,
  discardedImageKey,
  KEPT_DISCARDED_IMAGES,
  StaleWriterError,
  unreadableImageKey,
  type ImageStore,
} from './image-store';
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
  /** Runs a background save's start once the answer that asked for it has gone out. */
  deferSave?: (task: () => void) => void;
  /**
   * A buffer of earlier saves to copy the next saved image into (see ImageSaver.takeBuffer);
   * without it, or when it answers undefined, each image is copied to a buffer of its own length.
   */
  saveBuffer?: () => ArrayBuffer | null | undefined;
}

export interface CoreHost {
  handle(request: WorkerCallRequest): Promise<WorkerCallReply>;
  handle(request: WorkerControlRequest): Promise<WorkerControlReply>;
  handle(request: WorkerRequest): Promise<WorkerReply>;
  /**
   * The reply to a call, made now when nothing else can come first: the core is open and no
   * request is waiting or under way. Null otherwise (and for control requests): `handle` it.
   */
  answerNow(request: WorkerRequest): WorkerCallReply | null;
}

function namesTables(answer: unknown): boolean {
  return isRecord(answer) && Array.isArray(answer.tables) && answer.tables.length > 0;
}

function succeeded(answer: unknown): boolean {
  return isRecord(answer) && answer.result === true;
}

function internalError(error: unknown): string {
  return answerText({ error: error instanceof Error ? error.message : 'The operation failed.', code: 'INTERNAL_ERROR' });
}

function resultOf(answer: unknown): unknown {
  return isRecord(answer) ? answer.result : null;
}

function errorText(answer: unknown): string {
  return isRecord(answer) && typeof answer.error === 'string' ? answer.error : 'open failed';
}

function unavailable(error: unknown): string {
  console.error('[DB] Failed to initialize database:', error);
  return answerText({ error: 'The database could not be opened.', code: CORE_UNAVAILABLE });
}

/** Answers the worker builds itself go out as text too, like the core's. */
function answerText(answer: CoreAnswer | Record<string, unknown>): string {
  return JSON.stringify(answer);
}

function mark(name: string) {
  globalThis.performance?.mark?.(name);
}

/** A call's arguments read as values: only the open reads them here; the core reads the text. */
function argsOf(request: WorkerCallRequest): readonly unknown[] {
  try {
    const args: unknown = JSON.parse(request.argsText);
    return Array.isArray(args) ? args : [];
  } catch {
    return [];
  }
}

export function createCoreHost(options: CoreHostOptions): CoreHost {
  const now = options.now ?? Date.now;
  const role = options.role ?? createWriterRole();
  const notify = options.onNotice ?? (() => undefined);
  let opening: Promise<WasmCore> | null = null;
  let core: WasmCore | null = null;
  // The answer of the `initDatabase` that opened the core, handed to the request that caused it.
  let openAnswer: Record<string, unknown> | null = null;
  // Once the stored image has been kept aside, a retried open must not read (and keep) it again.
  let storedImageSetAside = false;
  // One request at a time: a control step (a rehydrate, a discard) never interleaves with a call.
  let tail: Promise<unknown> = Promise.resolve();
  // Requests waiting for their turn or in it; while any is, a new call waits behind them.
  let turns = 0;

  // This tab's writer number while it may save (see WRITER_EPOCH_KEY); undefined: no check.
  let epoch: number | undefined;

  async function claimEpoch() {
    if (options.store.claimWriterEpoch) epoch = await options.store.claimWriterEpoch();
  }

  async function saveImage(image: Uint8Array) {
    try {
      await options.store.save(image, epoch);
    } catch (error) {
      // Another tab has taken over: this tab writes no more (its later writes are refused).
      if (error instanceof StaleWriterError) role.set(false);
      throw error;
    }
  }

  const persistence = createImagePersistence({
    store: saveImage,
    exportImage: () => {
      if (!core) throw new Error('The database is not open.');
      const spare = options.saveBuffer?.();
      return spare === undefined ? core.exportImage() : core.exportImageInto(spare);
    },
    isOpen: () => core !== null,
    isWriter: () => role.isWriter(),
    emit: (event) => notify({ kind: 'events', events: [event] }),
    now,
    defer: options.deferSave,
  });

  function applyRole(target: WasmCore) {
    const answer = target.call('setWriterRole', [role.isWriter()]);
    if (isRecord(answer) && 'error' in answer) console.error('[DB] Failed to set the writer role', answer);
  }

  role.subscribe(() => {
    if (core) applyRole(core);
  });

  /** Opens `image` (null: a new database) and runs the schema and migrations on it. */
  function openAndMigrate(target: WasmCore, image: Uint8Array | null, initArgs: readonly unknown[]) {
    const opened = target.open(image);
    if (!succeeded(opened)) return { ok: false as const, error: errorText(opened) };
    mark('tavimor:image-opened');
    const answer = target.call('initDatabase', initArgs);
    if (!isRecord(answer) || !('result' in answer)) return { ok: false as const, error: errorText(answer) };
    return { ok: true as const, answer };
  }

  async function openCore(initArgs: readonly unknown[]): Promise<WasmCore> {
    const loaded = await options.loadCore();
    mark('tavimor:core-loaded');
    const stored = storedImageSetAside ? null : await options.store.load();
    mark('tavimor:image-read');
    let outcome: ReturnType<typeof openAndMigrate> | null = null;
    if (stored !== null && stored !== undefined) {
      const image = asImageBytes(stored);
      outcome = image ? openAndMigrate(loaded, image, initArgs) : { ok: false, error: 'The stored value is not a database file.' };
      if (!outcome.ok) {
        // Keep the image that did not open (or whose schema failed on it) before anything can
        // save over it; if that fails, stay closed rather than risk losing it.
        const keptAs = unreadableImageKey(now());
        await options.store.keepAside(keptAs, stored);
        storedImageSetAside = true;
        notify({ kind: 'unreadable-image', keptAs, error: outcome.error });
      }
    }
    if (!outcome?.ok) outcome = openAndMigrate(loaded, null, initArgs);
    if (!outcome.ok) throw new Error(outcome.error);
    mark('tavimor:database-migrated');
    openAnswer = outcome.answer;
    // The role goes in before any other request reaches the core.
    applyRole(loaded);
    return loaded;
  }

  function ready(initArgs: readonly unknown[]): Promise<WasmCore> {
    if (!opening) {
      opening = openCore(initArgs).then((opened) => (core = opened));
      // A failed open is retried by the next request.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  }

  /** The call's answer as the core's JSON text: the page parses it (see answer.ts). */
  async function call(request: WorkerCallRequest): Promise<string> {
    let opened: WasmCore;
    try {
      // Only `initDatabase` carries the migration options; any other first request opens with none.
      opened = await ready(request.op === 'initDatabase' ? argsOf(request) : []);
    } catch (error) {
      return unavailable(error);
    }
    const fromOpen = openAnswer;
    openAnswer = null;
    if (fromOpen !== null && request.op === 'initDatabase') {
      if (namesTables(fromOpen)) persistence.noteWrite();
      return answerText(fromOpen);
    }
    return callOpen(opened, request, namesTables(fromOpen));
  }

  /** The call made on the open core; `openChanged`: the open just before it changed the image. */
  function callOpen(opened: WasmCore, request: WorkerCallRequest, openChanged = false): string {
    const answer = opened.callText(request.op, request.argsText);
    // A failed call was rolled back, so only a success (or the migrations of the open) changed the image.
    if (openChanged || answer.wrote) persistence.noteWrite();
    return answer.text;
  }

  /** Loads the image another tab saved, so this tab continues from it; false keeps the current one. */
  async function rehydrate(): Promise<boolean> {
    if (!core) return true;  // Not open yet: the open will read the newest image anyway.
    let stored: unknown;
    try {
      stored = await options.store.load();
    } catch (error) {
      console.error('[DB] Failed to read the saved database', error);
      return false;
    }
    if (stored === null || stored === undefined) return true;  // nothing saved: nothing newer
    const image = asImageBytes(stored);
    if (!image) return false;
    // Opening replaces the core's database and its session facts: keep both to fall back on.
    const current = core.exportImage();
    const session = [
      ['setCurrentUser', resultOf(core.call('getCurrentUserId', []))],
      ['setActiveStoreId', resultOf(core.call('getActiveStoreId', []))],
    ] as const;
    // Clearing old data never applies to an image another tab of this build saved.
    const reopened = openAndMigrate(core, image, [{ legacyClearedFlag: 'true' }]);
    if (!reopened.ok) {
      console.error('[DB] Failed to reload the saved database', reopened.error);
      openAndMigrate(core, current, [{ legacyClearedFlag: 'true' }]);
    }
    for (const [op, value] of session) {
      if (value === null || value === undefined) continue;
      core.call(op, [op === 'setCurrentUser' ? { id: value } : value]);
    }
    applyRole(core);
    if (reopened.ok) persistence.markStored();
    return reopened.ok;
  }

  /**
   * Keeps the stored image under its own key, then removes it; throws when either fails. Only
   * the newest discarded copies are kept, so repeated resets cannot fill the disk.
   */
  async function discard(): Promise<void> {
    // A save still due would put the image back after its removal.
    await persistence.settled();
    const stored = await options.store.load();
    if (stored !== null && stored !== undefined) await options.store.keepAside(discardedImageKey(now()), stored);
    await options.store.remove();
    try {
      await options.store.pruneKeptAside?.(DISCARDED_IMAGE_PREFIX, KEPT_DISCARDED_IMAGES);
    } catch (error) {
      console.error('[DB] Failed to remove older discarded database copies', error);
    }
  }

  /** `later`, when given, is awaited outside the turn and answered instead of `value`. */
  async function control(name: WorkerControl, value?: unknown): Promise<{ value: unknown; later: Promise<unknown> | null }> {
    switch (name) {
      case 'setWriter':
        if (value === true) await claimEpoch();
        role.set(value === true);
        return { value: role.isWriter(), later: null };
      case 'rehydrate':
        // A save of this tab's image still under way ends before the image is replaced; the
        // number is taken before the image is read, so the former writer cannot save after.
        await persistence.settled();
        await claimEpoch();
        return { value: await rehydrate(), later: null };
      case 'discard':
        await discard();
        return { value: true, later: null };
      case 'saveDatabase':
        return { value: null, later: persistence.saveDatabase() };
      case 'flush': {
        const due = core !== null && role.isWriter() && persistence.hasUnpersistedWrites();
        return { value: null, later: due ? persistence.flush() : Promise.resolve(false) };
      }
      case 'hasUnpersistedWrites':
        // Answered once the saves already due have ended: true only for writes no save will store.
        return { value: null, later: persistence.settled().then(() => persistence.hasUnpersistedWrites()) };
      case 'getDatabaseBinary':
        return { value: core ? core.exportImage() : null, later: null };
    }
  }

  function inTurn<T>(work: () => Promise<T>): Promise<T> {
    turns += 1;
    const turn = tail.then(work);
    const ended = () => {
      turns -= 1;
    };
    // Registered before the caller's own reaction, so the count is down by the time it runs.
    tail = turn.then(ended, ended);
    return turn;
  }

  function answerNow(request: WorkerRequest): WorkerCallReply | null {
    if (core === null || turns > 0 || openAnswer !== null || isControlRequest(request)) return null;
    try {
      return { id: request.id, answer: callOpen(core, request) };
    } catch (error) {
      return { id: request.id, answer: internalError(error) };
    }
  }

  async function handle(request: WorkerRequest): Promise<WorkerReply> {
    const now = answerNow(request);
    if (now) return now;
    if (isControlRequest(request)) {
      try {
        const { value, later } = await inTurn(() => control(request.control, request.value));
        return { id: request.id, value: later ? await later : value };
      } catch (error) {
        console.error('[DB] Database request failed', error);
        return { id: request.id, value: null };
      }
    }
    try {
      return { id: request.id, answer: await inTurn(() => call(request)) };
    } catch (error) {
      return { id: request.id, answer: internalError(error) };
    }
  }

  return { handle, answerNow } as CoreHost;
}
