import { describe, expect, it, vi } from 'vitest';
import type { WorkerRequest } from './protocol';
import { wrapCoreModule, type TavimorCoreModule } from './wasm-core';
import { createCoreHost, type ImageStore } from './worker-host';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * An Emscripten-shaped module over a JSON key/value "database". Every _malloc swaps in a
 * larger heap, as memory growth does, so stale views of HEAPU8 would lose bytes.
 */
function fakeModule(options: { corruptImages?: boolean } = {}) {
  let configs: Record<string, unknown> = {};
  let top = 16;
  let exported = 0;
  const live = new Set<number>();
  const opened: Array<string | null> = [];
  const module: TavimorCoreModule & { live: Set<number>; opened: Array<string | null> } = {
    HEAPU8: new Uint8Array(64),
    live,
    opened,
    _malloc(size) {
      const at = top;
      top += size;
      const grown = new Uint8Array(top + 64);
      grown.set(module.HEAPU8);
      module.HEAPU8 = grown;
      live.add(at);
      return at;
    },
    _free(pointer) {
      live.delete(pointer);
    },
    ccall(name, _type, _argTypes, args) {
      if (name === 'tavimor_open') {
        const [pointer, size] = args as [number, number];
        const text = size ? decoder.decode(module.HEAPU8.slice(pointer, pointer + size)) : null;
        opened.push(text);
        if (text !== null && options.corruptImages) return JSON.stringify({ error: 'file is not a database', code: 'SQLITE_NOTADB' });
        configs = text ? (JSON.parse(text) as Record<string, unknown>) : {};
        return JSON.stringify({ result: true });
      }
      if (name === 'tavimor_call') {
        const { op, args: callArgs } = JSON.parse(args[0] as string) as { op: string; args: unknown[] };
        const key = String(callArgs[0]);
        if (op === 'getSystemConfig') return JSON.stringify({ result: configs[key] ?? null, tables: [], events: [] });
        if (op === 'setSystemConfig') {
          configs[key] = callArgs[1];
          return JSON.stringify({ result: null, tables: ['system_configs'], events: [] });
        }
        if (op === 'garbage') return 'not json';
        return JSON.stringify({ error: `Unknown operation: ${op}.`, code: 'UNKNOWN_OPERATION', tables: [] });
      }
      if (name === 'tavimor_export') {
        const bytes = encoder.encode(JSON.stringify(configs));
        const at = module._malloc(bytes.length);
        module.HEAPU8.set(bytes, at);
        exported = bytes.length;
        return at;
      }
      if (name === 'tavimor_export_size') return exported;
      throw new Error(`no export ${name}`);
    },
  };
  return module;
}

function memoryStore(initial: Uint8Array | null = null) {
  const saved: Uint8Array[] = [];
  const store: ImageStore & { saved: Uint8Array[] } = {
    saved,
    load: async () => initial,
    save: async (image) => void saved.push(image),
  };
  return store;
}

let nextId = 1;
const request = (op: string, args: unknown[]): WorkerRequest => ({ id: nextId++, op, args });

describe('core worker host', () => {
  it('opens a new database when nothing is stored, and answers with the request id', async () => {
    const module = fakeModule();
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(module), store: memoryStore() });
    const req = request('getSystemConfig', ['demo']);
    expect(await host.handle(req)).toEqual({ id: req.id, answer: { result: null, tables: [], events: [] } });
    expect(module.opened).toEqual([null]);
  });

  it('opens the stored image, copied into core memory and freed afterwards', async () => {
    const module = fakeModule();
    const image = encoder.encode(JSON.stringify({ demo: 'kept' }));
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(module), store: memoryStore(image) });
    const reply = await host.handle(request('getSystemConfig', ['demo']));
    expect(reply.answer).toEqual({ result: 'kept', tables: [], events: [] });
    expect(module.opened).toEqual(['{"demo":"kept"}']);
    expect(module.live.size).toBe(0);
  });

  it('loads the core once for many requests', async () => {
    const loadCore = vi.fn(async () => wrapCoreModule(fakeModule()));
    const host = createCoreHost({ loadCore, store: memoryStore() });
    await Promise.all([1, 2, 3].map((n) => host.handle(request('getSystemConfig', [String(n)]))));
    expect(loadCore).toHaveBeenCalledTimes(1);
  });

  it('saves the exported image after a call that touched tables, and only then', async () => {
    const store = memoryStore();
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(fakeModule()), store });
    await host.handle(request('getSystemConfig', ['demo']));
    expect(store.saved).toHaveLength(0);
    await host.handle(request('setSystemConfig', ['demo', 'one']));
    await host.handle(request('setSystemConfig', ['demo', 'two']));
    expect(store.saved.map((bytes) => decoder.decode(bytes))).toEqual(['{"demo":"one"}', '{"demo":"two"}']);
    // Each saved image is a copy, not a view the core will overwrite.
    expect(store.saved[0]!.buffer).not.toBe(store.saved[1]!.buffer);
  });

  it('answers before the next request runs, so saves land in write order', async () => {
    const order: string[] = [];
    let release: () => void = () => undefined;
    const store: ImageStore = {
      load: async () => null,
      save: (image) => {
        order.push(`save ${decoder.decode(image)}`);
        return new Promise((done) => (release = done));
      },
    };
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(fakeModule()), store });
    const write = host.handle(request('setSystemConfig', ['k', 1]));
    const read = host.handle(request('getSystemConfig', ['k'])).then(() => order.push('read'));
    await vi.waitFor(() => expect(order).toEqual(['save {"k":1}']));
    release();
    await write;
    await read;
    expect(order).toEqual(['save {"k":1}', 'read']);
  });

  it('passes a failure answer through and keeps serving', async () => {
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(fakeModule()), store: memoryStore() });
    expect((await host.handle(request('noSuchOp', []))).answer).toEqual({
      error: 'Unknown operation: noSuchOp.',
      code: 'UNKNOWN_OPERATION',
      tables: [],
    });
    expect((await host.handle(request('getSystemConfig', ['x']))).answer).toMatchObject({ result: null });
  });

  it('reports an unreadable core answer as a failure', async () => {
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(fakeModule()), store: memoryStore() });
    expect((await host.handle(request('garbage', []))).answer).toMatchObject({ code: 'CORE_BAD_ANSWER' });
  });

  it('starts fresh when the stored image does not open', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const module = fakeModule({ corruptImages: true });
    const host = createCoreHost({
      loadCore: async () => wrapCoreModule(module),
      store: memoryStore(encoder.encode('garbage')),
    });
    expect((await host.handle(request('getSystemConfig', ['demo']))).answer).toMatchObject({ result: null });
    expect(module.opened).toEqual(['garbage', null]);
    expect(spy).toHaveBeenCalledWith('[DB] Failed to load saved data, starting fresh', expect.anything());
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
    expect(failed.answer).toEqual({ error: 'The database could not be opened.', code: 'CORE_UNAVAILABLE' });
    expect((await host.handle(request('getSystemConfig', ['demo']))).answer).toMatchObject({ result: null });
    expect(loadCore).toHaveBeenCalledTimes(2);
    spy.mockRestore();
  });

  it('keeps the write and reports an event when saving fails', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store: ImageStore = {
      load: async () => null,
      save: async () => {
        throw new Error('QuotaExceededError');
      },
    };
    const host = createCoreHost({ loadCore: async () => wrapCoreModule(fakeModule()), store });
    const reply = await host.handle(request('setSystemConfig', ['k', 'v']));
    expect(reply.answer).toEqual({
      result: null,
      tables: ['system_configs'],
      events: [{ name: 'tavim_db_save_failed', detail: { message: 'QuotaExceededError' } }],
    });
    spy.mockRestore();
  });
});
