// What the core worker does with each request, apart from the worker plumbing: open the
// database once, answer every request exactly once, and persist the image after writes.
import { CORE_BAD_ANSWER, CORE_UNAVAILABLE } from './errors';
import type { WorkerReply, WorkerRequest } from './protocol';
import type { CoreAnswer } from './types';
import type { WasmCore } from './wasm-core';

export interface ImageStore {
  load(): Promise<Uint8Array | null>;
  save(image: Uint8Array): Promise<void>;
}

export interface CoreHostOptions {
  loadCore: () => Promise<WasmCore>;
  store: ImageStore;
}

export interface CoreHost {
  handle(request: WorkerRequest): Promise<WorkerReply>;
}

const SAVE_FAILED_EVENT = 'tavim_db_save_failed';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function unavailable(error: unknown): CoreAnswer {
  console.error('[DB] Failed to initialize database:', error);
  return { error: 'The database could not be opened.', code: CORE_UNAVAILABLE };
}

function openFailed(answer: unknown): Error {
  return new Error(isRecord(answer) && typeof answer.error === 'string' ? answer.error : 'open failed');
}

async function openCore(options: CoreHostOptions): Promise<WasmCore> {
  const core = await options.loadCore();
  const image = await options.store.load();
  const opened = core.open(image);
  if (isRecord(opened) && opened.result === true) return core;
  if (!image) throw openFailed(opened);
  console.error('[DB] Failed to load saved data, starting fresh', opened);
  const fresh = core.open(null);
  if (isRecord(fresh) && fresh.result === true) return core;
  throw openFailed(fresh);
}

export function createCoreHost(options: CoreHostOptions): CoreHost {
  let opening: Promise<WasmCore> | null = null;
  // One request at a time, so images reach storage in the order the writes happened.
  let tail: Promise<unknown> = Promise.resolve();

  function ready(): Promise<WasmCore> {
    if (!opening) {
      opening = openCore(options);
      // A failed open is retried by the next request.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  }

  // Kept apart so coalesced saving can replace it.
  async function persist(core: WasmCore): Promise<void> {
    await options.store.save(core.exportImage());
  }

  async function run(request: WorkerRequest): Promise<CoreAnswer> {
    let core: WasmCore;
    try {
      core = await ready();
    } catch (error) {
      return unavailable(error);
    }
    const answer = core.call(request.op, request.args);
    if (!isRecord(answer)) {
      return { error: 'The database engine gave an unreadable answer.', code: CORE_BAD_ANSWER };
    }
    const tables = answer.tables;
    if (Array.isArray(tables) && tables.length > 0) {
      try {
        await persist(core);
      } catch (error) {
        console.error('[DB] Failed to save database:', error);
        const events = Array.isArray(answer.events) ? answer.events : [];
        const message = error instanceof Error ? error.message : String(error);
        return { ...answer, events: [...events, { name: SAVE_FAILED_EVENT, detail: { message } }] } as CoreAnswer;
      }
    }
    return answer as unknown as CoreAnswer;
  }

  return {
    handle(request) {
      const turn = tail.then(() => run(request));
      tail = turn.catch(() => undefined);
      return turn.then(
        (answer) => ({ id: request.id, answer }),
        (error: unknown) => ({
          id: request.id,
          answer: { error: error instanceof Error ? error.message : 'The operation failed.', code: 'INTERNAL_ERROR' },
        }),
      );
    },
  };
}
