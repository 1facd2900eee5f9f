import { describe, expect, it, vi } from 'vitest';
import { parseAnswerText, settleAnswer } from './answer';
import { oldestBeyond, type ImageStore } from './image-store';
import { type WorkerCallReply, type WorkerCallRequest, type WorkerControl, type WorkerControlRequest, type WorkerNotice } from './protocol';
import { saveBufferSize, wrapCoreModule, type TavimorCoreModule } from './wasm-core';
import { createCoreHost } from './worker-host';
import { createWriterRole } from './writer-role';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** What the core reports beside its answer: a success that names tables. */
function wroteTables(text: string): boolean {
  const answer = parseAnswerText(text) as { result?: unknown; tables?: unknown[] } | null;
  return answer !== null && 'result' in answer && (answer.tables?.length ?? 0) > 0;
}

/**
 * An Emscripten-shaped module over a JSON key/value "database". Every _malloc swaps in a
 * larger heap, as memory growth does, so stale views of HEAPU8 would lose bytes.
 */
function fakeModule(options: { corruptImages?: boolean; schemaFailsOnImages?: boolean; openTables?: string[] } = {}) {
  let configs: Record<string, unknown> = {};
  let top = 16;
  let exported = 0;
  let requestAt = 0;
  let answerSize = 0;
  let answerWrote = false;
  let writer = true;
  let openedImage = false;
  // Like the core, the migrations run (and touch tables) once per open.
  let migrated = false;
  const live = new Set<number>();
  const opened: Array<string | null> = [];
  const ops: string[] = [];
  /** Room at the top of a new, larger heap; core-owned unless _malloc hands it out. */
  function grow(size: number): number {
    const at = top;
    top += size;
    const grown = new Uint8Array(top + 64);
    grown.set(module.HEAPU8);
    module.HEAPU8 = grown;
    return at;
  }
  function answerCall(request: string): string {
    const { op, args: callArgs } = JSON.parse(request) as { op: string; args: unknown[] };
    ops.push(op === 'setWriterRole' ? `setWriterRole ${String(callArgs[0])}` : op);
    const key = String(callArgs[0]);
    if (op === 'initDatabase') {
      if (openedImage && options.schemaFailsOnImages)
        return JSON.stringify({ error: 'Something went wrong: no such column: product_id', code: 'INTERNAL_ERROR', tables: [] });
      const tables = migrated ? [] : (options.openTables ?? []);
      migrated = true;
      return JSON.stringify({ result: true, tables, events: [] });
    }
    if (op === 'setWriterRole') {
      writer = callArgs[0] === true;
      return JSON.stringify({ result: null, tables: [], events: [] });
    }
    if (op === 'getSystemConfig') return JSON.stringify({ result: configs[key] ?? null, tables: [], events: [] });
    if (op === 'setSystemConfig') {
      if (!writer) return JSON.stringify({ error: 'read-only', code: 'READ_ONLY_TAB', tables: [], events: [] });
      configs[key] = callArgs[1];
      return JSON.stringify({ result: null, tables: ['system_configs'], events: [] });
    }
    if (op === 'garbage') return 'not json';
    return JSON.stringify({ error: `Unknown operation: ${op}.`, code: 'UNKNOWN_OPERATION', tables: [] });
  }

  const module: TavimorCoreModule & { live: Set<number>; opened: Array<string | null>; ops: string[] } = {
    HEAPU8: new Uint8Array(64),
    live,
    opened,
    ops,
    _malloc(size) {
      const at = grow(size);
      live.add(at);
      return at;
    },
    _free(pointer) {
      live.delete(pointer);
    },
    _tavimor_request_buffer: (size) => numberExport('tavimor_request_buffer', [size]),
    _tavimor_call_buffer: (size) => numberExport('tavimor_call_buffer', [size]),
    _tavimor_answer_size: () => numberExport('tavimor_answer_size', []),
    _tavimor_answer_wrote: () => numberExport('tavimor_answer_wrote', []),
    _tavimor_export: () => numberExport('tavimor_export', []),
    _tavimor_export_size: () => numberExport('tavimor_export_size', []),
    ccall(name, _type, _argTypes, args) {
      if (name === 'tavimor_open') {
        const [pointer, size] = args as [number, number];
        const text = size ? decoder.decode(module.HEAPU8.slice(pointer, pointer + size)) : null;
        opened.push(text);
        if (text !== null && options.corruptImages) return JSON.stringify({ error: 'file is not a database', code: 'SQLITE_NOTADB' });
        configs = text ? (JSON.parse(text) as Record<string, unknown>) : {};
        openedImage = text !== null;
        migrated = false;
        return JSON.stringify({ result: true });
      }
      return numberExport(name, args);
    },
  };
  /** The exports that take and give numbers, as the module's functions or through ccall. */
  function numberExport(name: string, args: unknown[]): number {
    if (name === 'tavimor_request_buffer') {
      requestAt = grow(args[0] as number);
      return requestAt;
    }
    if (name === 'tavimor_call_buffer') {
      const text = answerCall(decoder.decode(module.HEAPU8.slice(requestAt, requestAt + (args[0] as number))));
      answerWrote = wroteTables(text);
      const answer = encoder.encode(text);
      // The answer lands in memory grown during the call, as a real core's may.
      const at = grow(answer.length);
      module.HEAPU8.set(answer, at);
      answerSize = answer.length;
      return at;
    }
    if (name === 'tavimor_answer_size') return answerSize;
    if (name === 'tavimor_answer_wrote') return answerWrote ? 1 : 0;
    if (name === 'tavimor_export') {
      const bytes = encoder.encode(JSON.stringify(configs));
      const at = module._malloc(bytes.length);
      module.HEAPU8.set(bytes, at);
      exported = bytes.length;
      return at;
    }
    if (name === 'tavimor_export_size') return exported;
    throw new Error(`no export ${name}`);
  }
  return module;
}

/** An image store in memory that records what it was asked to do, in order. */
function memoryStore(initial: unknown = null) {
  const entries = new Map<string, unknown>();
  if (initial !== null) entries.set('tavimor_db', initial);
  const log: string[] = [];
  const store: ImageStore & { entries: Map<string, unknown>; log: string[]; saved: () => string[] } = {
    entries,
    log,
    saved: () => log.filter((l) => l.startsWith('save ')).map((l) => l.slice(5)),
    load: async () => entries.get('tavimor_db') ?? null,
    save: async (image) => {
      log.push(`save ${decoder.decode(image)}`);
      entries.set('tavimor_db', image);
    },
    keepAside: async (key, value) => {
      log.push(`keep ${key}`);
      entries.set(key, value);
    },
    remove: async () => {
      log.push('remove');
      entries.delete('tavimor_db');
    },
    pruneKeptAside: async (prefix, keep) => {
      for (const key of oldestBeyond([...entries.keys()].filter((k) => k.startsWith(prefix)), keep)) {
        log.push(`drop ${key}`);
        entries.delete(key);
      }
    },
  };
  return store;
}

let nextId = 1;
const request = (op: string, args: unknown[]): WorkerCallRequest => ({ id: nextId++, op, argsText: JSON.stringify(args) });
const control = (name: WorkerControl, value?: unknown): WorkerControlRequest => ({ id: nextId++, control: name, value });
type Host = ReturnType<typeof createCoreHost>;
/** The answer as the page reads it. */
const answerOf = (reply: WorkerCallReply) => JSON.parse(reply.answer) as Record<string, unknown>;
/** Waits for the saves already due (the host answers this control once they have ended). */
const settle = (host: Host) => host.handle(control('hasUnpersistedWrites'));

function hostOver(module = fakeModule(), store: ImageStore = memoryStore(), extra: Parameters<typeof createCoreHost>[0] extends infer O ? Partial<O> : never = {}) {
  return createCoreHost({ loadCore: async () => wrapCoreModule(module), store, ...extra });
}

describe('core worker host', () => {
  it('opens a new database when nothing is stored, and answers with the request id', async () => {
    const module = fakeModule();
    const host = hostOver(module);
    const req = request('getSystemConfig', ['demo']);
    const reply = await host.handle(req);
    expect(reply.id).toBe(req.id);
    expect(answerOf(reply)).toEqual({ result: null, tables: [], events: [] });
    expect(module.opened).toEqual([null]);
  });

  it('opens the stored image, copied into core memory and freed afterwards', async () => {
    const module = fakeModule();
    const host = hostOver(module, memoryStore(encoder.encode(JSON.stringify({ demo: 'kept' }))));
    const reply = await host.handle(request('getSystemConfig', ['demo']));
    expect(answerOf(reply)).toEqual({ result: 'kept', tables: [], events: [] });
    expect(module.opened).toEqual(['{"demo":"kept"}']);
    expect(module.live.size).toBe(0);
  });

  it('carries text that is not ASCII both ways', async () => {
    const host = hostOver();
    const value = 'Grüße, 20 € — 薬局 🧾';
    await host.handle(request('setSystemConfig', ['greeting', value]));
    expect(answerOf(await host.handle(request('getSystemConfig', ['greeting'])))).toMatchObject({ result: value });
  });

  it('loads the core once for many requests', async () => {
    const loadCore = vi.fn(async () => wrapCoreModule(fakeModule()));
    const host = createCoreHost({ loadCore, store: memoryStore() });
    await Promise.all([1, 2, 3].map((n) => host.handle(request('getSystemConfig', [String(n)]))));
    expect(loadCore).toHaveBeenCalledTimes(1);
  });

  it('gives the core the writer role right after the opening call, and every later switch', async () => {
    const module = fakeModule();
    const role = createWriterRole();
    const host = hostOver(module, memoryStore(), { role });
    await host.handle(request('initDatabase', [{ legacyClearedFlag: null }]));
    await host.handle(request('getSystemConfig', ['k']));
    role.set(false);
    const refused = await host.handle(request('setSystemConfig', ['k', 1]));
    expect(answerOf(refused)).toMatchObject({ code: 'READ_ONLY_TAB' });
    expect(module.ops).toEqual(['initDatabase', 'setWriterRole true', 'getSystemConfig', 'setWriterRole false', 'setSystemConfig']);
    expect(await host.handle(control('saveDatabase'))).toMatchObject({ value: false });
  });

  it('saves the image after calls that named tables, and only then, once for the writes queued together', async () => {
    const store = memoryStore();
    const host = hostOver(fakeModule(), store);
    await host.handle(request('getSystemConfig', ['demo']));
    await settle(host);
    expect(store.saved()).toEqual([]);
    await host.handle(request('setSystemConfig', ['demo', 'one']));
    await host.handle(request('setSystemConfig', ['demo', 'two']));
    expect(await settle(host)).toMatchObject({ value: false });
    expect(store.saved()).toEqual(['{"demo":"two"}']);
  });

  it('answers a write before its save, and takes no copy of the image on the way', async () => {
    const order: string[] = [];
    const releases: Array<() => void> = [];
    const store: ImageStore = {
      ...memoryStore(),
      save: (image) => {
        order.push(`save ${decoder.decode(image)}`);
        return new Promise((done) => releases.push(() => done()));
      },
    };
    const module = fakeModule();
    const host = hostOver(module, store);
    await host.handle(request('initDatabase', []));
    const exports = vi.spyOn(module, '_tavimor_export');
    await host.handle(request('setSystemConfig', ['k', 1])).then(() => order.push('write answered'));
    await host.handle(request('getSystemConfig', ['k'])).then(() => order.push('read answered'));
    expect(order).toEqual(['write answered', 'read answered']);
    expect(exports).toHaveBeenCalledTimes(0);
    await vi.waitFor(() => expect(order).toContain('save {"k":1}'));
    expect(exports).toHaveBeenCalledTimes(1);
    releases[0]!();
    expect(await settle(host)).toMatchObject({ value: false });
  });

  it('copies a saved image into the buffer an earlier save gave back, when it has room', async () => {
    const buffers: ArrayBufferLike[] = [];
    const saved: string[] = [];
    let spare: ArrayBuffer | null = null;
    const store: ImageStore = {
      ...memoryStore(),
      save: async (image) => {
        saved.push(decoder.decode(image));
        buffers.push(image.buffer);
        spare = image.buffer as ArrayBuffer;
      },
    };
    const takeSpare = () => {
      const taken = spare;
      spare = null;
      return taken;
    };
    const host = hostOver(fakeModule(), store, { saveBuffer: takeSpare });
    // The first image has no spare: a buffer of its own length. The longer second one does not
    // fit in it and gets one with room to grow, which the shorter third one reuses.
    for (const value of ['one', 'three', 'two']) {
      await host.handle(request('setSystemConfig', ['k', value]));
      await settle(host);
    }
    expect(saved).toEqual(['{"k":"one"}', '{"k":"three"}', '{"k":"two"}']);
    expect(buffers[0]!.byteLength).toBe('{"k":"one"}'.length);
    expect(buffers[1]).not.toBe(buffers[0]);
    expect(buffers[1]!.byteLength).toBe(saveBufferSize('{"k":"three"}'.length));
    expect(buffers[2]).toBe(buffers[1]);
  });

  it('stores a burst of writes at most twice, the one under way and the newest', async () => {
    const saved: string[] = [];
    let release: () => void = () => undefined;
    const store: ImageStore = {
      ...memoryStore(),
      save: (image) => {
        saved.push(decoder.decode(image));
        // The first store is slow, so the rest of the burst arrives while it runs.
        return saved.length === 1 ? new Promise((done) => (release = () => done())) : Promise.resolve();
      },
    };
    const host = hostOver(fakeModule(), store);
    expect(answerOf(await host.handle(request('setSystemConfig', ['k', 1])))).toMatchObject({ result: null });
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    const answers = await Promise.all([2, 3, 4].map((n) => host.handle(request('setSystemConfig', ['k', n]))));
    expect(answers.every((r) => 'result' in answerOf(r))).toBe(true);
    release();
    expect(await settle(host)).toMatchObject({ value: false });
    expect(saved).toEqual(['{"k":1}', '{"k":4}']);
  });

  it('never stores an older image after a newer one, whichever save asked first', async () => {
    const store = memoryStore();
    const host = hostOver(fakeModule(), store);
    const pipelined = [
      host.handle(request('setSystemConfig', ['k', 1])),
      host.handle(control('saveDatabase')),
      host.handle(request('setSystemConfig', ['k', 2])),
      host.handle(control('flush')),
      host.handle(request('setSystemConfig', ['k', 3])),
    ];
    await Promise.all(pipelined);
    await settle(host);
    const values = store.saved().map((text) => (JSON.parse(text) as { k: number }).k);
    expect(values).toEqual([...values].sort());
    expect(values.at(-1)).toBe(3);
  });

  it('answers a call at once when open and idle, and never ahead of a request already waiting', async () => {
    const store = memoryStore(encoder.encode(JSON.stringify({ k: 'stored' })));
    const host = hostOver(fakeModule(), store);
    // Not open yet: the open takes a turn.
    expect(host.answerNow(request('getSystemConfig', ['k']))).toBeNull();
    await host.handle(request('initDatabase', []));
    expect(answerOf(host.answerNow(request('setSystemConfig', ['k', 'mine']))!)).toMatchObject({ tables: ['system_configs'] });
    expect(host.answerNow(control('saveDatabase'))).toBeNull();

    // A rehydrate waiting on storage: calls behind it wait too, and see the image it loads.
    await settle(host);
    store.entries.set('tavimor_db', encoder.encode(JSON.stringify({ k: 'from another tab' })));
    let release: () => void = () => undefined;
    const released = new Promise<void>((done) => (release = done));
    const load = store.load;
    store.load = async () => {
      await released;
      return load();
    };
    const rehydrated = host.handle(control('rehydrate'));
    expect(host.answerNow(request('getSystemConfig', ['k']))).toBeNull();
    const behind = host.handle(request('getSystemConfig', ['k']));
    release();
    expect(await rehydrated).toMatchObject({ value: true });
    expect(answerOf(await behind)).toMatchObject({ result: 'from another tab' });
    expect(answerOf(host.answerNow(request('getSystemConfig', ['k']))!)).toMatchObject({ result: 'from another tab' });
  });

  it('passes a failure answer through and keeps serving', async () => {
    const host = hostOver();
    expect(answerOf(await host.handle(request('noSuchOp', [])))).toEqual({
      error: 'Unknown operation: noSuchOp.',
      code: 'UNKNOWN_OPERATION',
      tables: [],
    });
    expect(answerOf(await host.handle(request('getSystemConfig', ['x'])))).toMatchObject({ result: null });
  });

  it('passes an unreadable core answer on, which the page settles as a failure, and keeps serving', async () => {
    const host = hostOver();
    const reply = await host.handle(request('garbage', []));
    expect(settleAnswer(parseAnswerText(reply.answer)).error).toMatchObject({ code: 'CORE_BAD_ANSWER' });
    expect(answerOf(await host.handle(request('getSystemConfig', ['x'])))).toMatchObject({ result: null });
  });

  it.each([
    { stored: encoder.encode('garbage'), opened: ['garbage', null] },
    { stored: 'a string, not bytes', opened: [null] },
    { stored: { some: 'object' }, opened: [null] },
  ])('keeps an unreadable image ($stored) under its own key before anything is saved', async ({ stored, opened }) => {
    const module = fakeModule({ corruptImages: true });
    const store = memoryStore(stored);
    const notices: WorkerNotice[] = [];
    const at = Date.UTC(2026, 2, 4, 10, 30, 0, 123);
    const host = hostOver(module, store, { now: () => at, onNotice: (n) => notices.push(n) });
    const keptAs = 'tavimor_db_unreadable_2026-03-04T10:30:00.123Z';

    expect(answerOf(await host.handle(request('initDatabase', [])))).toMatchObject({ result: true });
    expect(module.opened).toEqual(opened);
    expect(notices).toEqual([{ kind: 'unreadable-image', keptAs, error: expect.any(String) }]);
    expect(store.entries.get(keptAs)).toBe(stored);

    await host.handle(request('setSystemConfig', ['k', 'v']));
    await settle(host);
    expect(store.log).toEqual([`keep ${keptAs}`, 'save {"k":"v"}']);
    expect(store.entries.get(keptAs)).toBe(stored);
  });

  it('stays closed, overwriting nothing, when the unreadable image cannot be kept', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const module = fakeModule({ corruptImages: true });
    const store = memoryStore(encoder.encode('garbage'));
    let keepFails = true;
    const keepAside = store.keepAside;
    store.keepAside = async (key, value) => {
      if (keepFails) throw new Error('QuotaExceededError');
      return keepAside(key, value);
    };
    const host = hostOver(module, store);
    expect(answerOf(await host.handle(request('setSystemConfig', ['k', 1])))).toMatchObject({ code: 'CORE_UNAVAILABLE' });
    expect(store.saved()).toEqual([]);
    expect(await host.handle(control('saveDatabase'))).toMatchObject({ value: false });
    keepFails = false;
    expect(answerOf(await host.handle(request('setSystemConfig', ['k', 1])))).toMatchObject({ result: null });
    await settle(host);
    expect(store.log.map((l) => l.split(' ')[0])).toEqual(['keep', 'save']);
    spy.mockRestore();
  });

  it('answers every request when the core cannot load, and retries on the next one', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const loadCore = vi
      .fn<() => Promise<ReturnType<typeof wrapCoreModule>>>()
      .mockRejectedValueOnce(new Error('404 /core/tavimor-core.js'))
      .mockImplementation(async () => wrapCoreModule(fakeModule()));
    const host = createCoreHost({ loadCore, store: memoryStore() });
    const failed = await host.handle(request('getSystemConfig', ['demo']));
    expect(answerOf(failed)).toEqual({ error: 'The database could not be opened.', code: 'CORE_UNAVAILABLE' });
    expect(answerOf(await host.handle(request('getSystemConfig', ['demo'])))).toMatchObject({ result: null });
    expect(loadCore).toHaveBeenCalledTimes(2);
    spy.mockRestore();
  });

  it('keeps the write, answers it, and reports the event when saving fails', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const notices: WorkerNotice[] = [];
    const store: ImageStore = {
      ...memoryStore(),
      save: async () => {
        throw new Error('QuotaExceededError');
      },
    };
    const host = hostOver(fakeModule(), store, { onNotice: (n) => notices.push(n) });
    const reply = await host.handle(request('setSystemConfig', ['k', 'v']));
    expect(answerOf(reply)).toEqual({ result: null, tables: ['system_configs'], events: [] });
    expect(await settle(host)).toMatchObject({ value: true });
    expect(notices).toEqual([
      { kind: 'events', events: [{ name: 'tavim_db_save_failed', detail: { error: 'Error: QuotaExceededError' } }] },
    ]);
    expect(answerOf(await host.handle(request('getSystemConfig', ['k'])))).toMatchObject({ result: 'v' });
    expect(spy).toHaveBeenCalledWith('Failed to save DB to IndexedDB', expect.any(Error));
    spy.mockRestore();
  });

  it('answers the persistence requests before and after the open', async () => {
    const store = memoryStore();
    const host = hostOver(fakeModule(), store);
    expect(await host.handle(control('getDatabaseBinary'))).toMatchObject({ value: null });
    expect(await host.handle(control('saveDatabase'))).toMatchObject({ value: false });
    expect(await host.handle(control('flush'))).toMatchObject({ value: false });

    await host.handle(request('setSystemConfig', ['k', 'v']));
    expect(await host.handle(control('hasUnpersistedWrites'))).toMatchObject({ value: false });
    // Nothing unsaved: leaving the page stores nothing.
    expect(await host.handle(control('flush'))).toMatchObject({ value: false });
    expect(store.saved()).toEqual(['{"k":"v"}']);
    expect(await host.handle(control('saveDatabase'))).toMatchObject({ value: true });
    const binary = await host.handle(control('getDatabaseBinary'));
    expect(decoder.decode(binary.value as Uint8Array)).toBe('{"k":"v"}');
  });

  it('keeps an image whose schema fails to apply, then opens and migrates a new database', async () => {
    const module = fakeModule({ schemaFailsOnImages: true });
    const stored = encoder.encode(JSON.stringify({ demo: 'old' }));
    const store = memoryStore(stored);
    const notices: WorkerNotice[] = [];
    const host = hostOver(module, store, { now: () => 0, onNotice: (n) => notices.push(n) });
    const keptAs = 'tavimor_db_unreadable_1970-01-01T00:00:00.000Z';

    const opened = await host.handle(request('initDatabase', [{ legacyClearedFlag: null }]));
    expect(answerOf(opened)).toMatchObject({ result: true });
    expect(module.opened).toEqual(['{"demo":"old"}', null]);
    expect(module.ops.slice(0, 3)).toEqual(['initDatabase', 'initDatabase', 'setWriterRole true']);
    expect(notices).toEqual([{ kind: 'unreadable-image', keptAs, error: 'Something went wrong: no such column: product_id' }]);
    expect(store.entries.get(keptAs)).toBe(stored);
    expect(answerOf(await host.handle(request('getSystemConfig', ['demo'])))).toMatchObject({ result: null });
  });

  it('does not keep the same image twice when the new database then fails to open', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = memoryStore(encoder.encode('garbage'));
    let loads = 0;
    const host = createCoreHost({
      store,
      loadCore: async () => {
        loads += 1;
        const module = fakeModule({ corruptImages: true });
        // The first load cannot even open a new database.
        return loads === 1 ? { ...wrapCoreModule(module), open: () => ({ error: 'out of memory', code: 'OUT_OF_MEMORY' }) } : wrapCoreModule(module);
      },
    });
    expect(answerOf(await host.handle(request('initDatabase', [])))).toMatchObject({ code: 'CORE_UNAVAILABLE' });
    expect(answerOf(await host.handle(request('initDatabase', [])))).toMatchObject({ result: true });
    expect(store.log.filter((l) => l.startsWith('keep'))).toHaveLength(1);
    spy.mockRestore();
  });

  it('answers the opening initDatabase with the migrations\' tables and saves what they changed', async () => {
    const store = memoryStore();
    const host = hostOver(fakeModule({ openTables: ['system_configs'] }), store);
    const reply = await host.handle(request('initDatabase', [{ legacyClearedFlag: 'true' }]));
    expect(answerOf(reply)).toEqual({ result: true, tables: ['system_configs'], events: [] });
    await settle(host);
    expect(store.saved()).toEqual(['{}']);
    // Later calls of initDatabase do not migrate again.
    expect(answerOf(await host.handle(request('initDatabase', [])))).toEqual({ result: true, tables: [], events: [] });
    await settle(host);
    expect(store.saved()).toEqual(['{}']);
  });

  it('saves the migrations of an open caused by some other first request', async () => {
    const store = memoryStore();
    const module = fakeModule({ openTables: ['system_configs'] });
    const host = hostOver(module, store);
    expect(answerOf(await host.handle(request('getSystemConfig', ['k'])))).toEqual({ result: null, tables: [], events: [] });
    expect(module.ops).toEqual(['initDatabase', 'setWriterRole true', 'getSystemConfig']);
    expect(await settle(host)).toMatchObject({ value: false });
    expect(store.saved()).toEqual(['{}']);
  });

  it('does not save after a failed call, whose changes were rolled back', async () => {
    const store = memoryStore();
    const role = createWriterRole();
    const host = hostOver(fakeModule(), store, { role });
    await host.handle(request('initDatabase', []));
    role.set(false);
    const refused = await host.handle(request('setSystemConfig', ['k', 1]));
    expect(answerOf(refused)).toMatchObject({ code: 'READ_ONLY_TAB', tables: [] });
    role.set(true);
    const failed = await host.handle(request('noSuchOp', []));
    expect(answerOf(failed)).toMatchObject({ code: 'UNKNOWN_OPERATION' });
    expect(store.saved()).toEqual([]);
    expect(await host.handle(control('hasUnpersistedWrites'))).toMatchObject({ value: false });
  });

  describe('the tab role and hand-overs', () => {
    it('follows the writer lock: a read-only tab neither writes nor saves', async () => {
      const store = memoryStore();
      const host = hostOver(fakeModule(), store);
      await host.handle(control('setWriter', false));
      await host.handle(request('initDatabase', [{ legacyClearedFlag: null }]));
      const refused = await host.handle(request('setSystemConfig', ['k', 1]));
      expect(answerOf(refused)).toMatchObject({ code: 'READ_ONLY_TAB' });
      expect(await host.handle(control('saveDatabase'))).toMatchObject({ value: false });
      expect(await host.handle(control('setWriter', true))).toMatchObject({ value: true });
      await host.handle(request('setSystemConfig', ['k', 2]));
      await settle(host);
      expect(store.saved()).toEqual(['{"k":2}']);
    });

    it('continues from the image another tab saved, and keeps its own when that cannot be read', async () => {
      const store = memoryStore(encoder.encode(JSON.stringify({ demo: 'old' })));
      const host = hostOver(fakeModule(), store);
      await host.handle(request('getSystemConfig', ['demo']));
      store.entries.set('tavimor_db', encoder.encode(JSON.stringify({ demo: 'newer' })));
      expect(await host.handle(control('rehydrate'))).toMatchObject({ value: true });
      expect(answerOf(await host.handle(request('getSystemConfig', ['demo'])))).toMatchObject({ result: 'newer' });

      store.entries.set('tavimor_db', 'not an image');
      expect(await host.handle(control('rehydrate'))).toMatchObject({ value: false });
      expect(answerOf(await host.handle(request('getSystemConfig', ['demo'])))).toMatchObject({ result: 'newer' });
    });

    it('discards the saved image only after keeping a copy of it', async () => {
      const store = memoryStore(encoder.encode('{"demo":"x"}'));
      const host = hostOver(fakeModule(), store, { now: () => Date.UTC(2026, 11, 16, 8, 0, 0) });
      expect(await host.handle(control('discard'))).toMatchObject({ value: true });
      expect(store.log).toEqual(['keep tavimor_db_discarded_2026-12-16T08:00:00.000Z', 'remove']);
      expect(store.entries.has('tavimor_db')).toBe(false);

      // A write just before the discard is saved first, never put back after the removal.
      await host.handle(request('setSystemConfig', ['demo', 'last']));
      expect(await host.handle(control('discard'))).toMatchObject({ value: true });
      expect(store.log.slice(2)).toEqual([
        'save {"demo":"last"}',
        'keep tavimor_db_discarded_2026-12-16T08:00:00.000Z',
        'remove',
      ]);
      await settle(host);
      expect(store.entries.has('tavimor_db')).toBe(false);

      const failing = memoryStore(encoder.encode('{}'));
      failing.keepAside = async () => {
        throw new Error('quota');
      };
      const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      expect(await hostOver(fakeModule(), failing).handle(control('discard'))).toMatchObject({ value: null });
      expect(failing.entries.has('tavimor_db')).toBe(true);
      spy.mockRestore();
    });

    it('keeps only the five newest discarded copies, whatever else is kept beside them', async () => {
      const store = memoryStore();
      store.entries.set('tavimor_db_unreadable_2020-01-01T00:00:00.000Z', 'kept for good');
      let at = Date.UTC(2026, 0, 1);
      const host = hostOver(fakeModule(), store, { now: () => at });
      for (let reset = 1; reset <= 7; reset++) {
        store.entries.set('tavimor_db', encoder.encode(`{"reset":${reset}}`));
        at += 60_000;
        expect(await host.handle(control('discard'))).toMatchObject({ value: true });
      }
      const discarded = [...store.entries.keys()].filter((k) => k.startsWith('tavimor_db_discarded_')).sort();
      expect(discarded).toHaveLength(5);
      expect(discarded.map((k) => decoder.decode(store.entries.get(k) as Uint8Array))).toEqual(
        [3, 4, 5, 6, 7].map((n) => `{"reset":${n}}`),
      );
      expect(store.entries.get('tavimor_db_unreadable_2020-01-01T00:00:00.000Z')).toBe('kept for good');
    });
  });
});
