// The page's own copy of the core for its pure rules: a second instance of the core's
// WebAssembly build, with no database, answering only operations marked pure. The till calls
// it synchronously on every tap and keystroke (cart lines, totals, tender figures), so the
// rules exist once, in the core, and the page never waits for the worker to draw a figure.
import { settleAnswer } from './answer';
import { CORE_UNAVAILABLE, CoreError } from './errors';
import type { TavimorCoreFactory, TavimorCoreModule } from './wasm-core';

export interface PureCore {
  /** One pure operation, answered at once; throws a CoreError on a refusal. */
  call<T = unknown>(op: string, args: readonly unknown[]): T;
}

const PURE_EXPORT = 'tavimor_call_pure';

/** Wraps a loaded module; null when the build has no pure entry. */
export function wrapPureModule(module: TavimorCoreModule): PureCore | null {
  if (typeof (module as unknown as Record<string, unknown>)[`_${PURE_EXPORT}`] !== 'function') return null;
  return {
    call<T>(op: string, args: readonly unknown[]): T {
      const text = module.ccall(PURE_EXPORT, 'string', ['string'], [JSON.stringify({ op, args })]);
      let parsed: unknown = null;
      try {
        parsed = typeof text === 'string' ? JSON.parse(text) : null;
      } catch {
        parsed = null;
      }
      const answer = settleAnswer(parsed);
      if (answer.error) throw answer.error;
      return answer.result as T;
    },
  };
}

let current: PureCore | null = null;
let loading: Promise<PureCore> | null = null;
const listeners = new Set<() => void>();

/** Installs a pure core (the page's loader, or a test's). */
export function setPureCore(core: PureCore | null): void {
  current = core;
  for (const listener of [...listeners]) listener();
}

/** The loaded pure core, or null while it loads. */
export function getPureCore(): PureCore | null {
  return current;
}

/** The pure core, or a CoreError saying it has not loaded. */
export function requirePureCore(): PureCore {
  if (!current) throw new CoreError('The till is still starting. Please try again in a moment.', CORE_UNAVAILABLE);
  return current;
}

export function subscribePureCore(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// Served from the site root beside the worker's copy, outside the bundle.
const CORE_DIR = '/core/';

/** Loads the page's pure core once; later calls share the first load. */
export function loadPageCore(factoryUrl = `${CORE_DIR}tavimor-core.js`): Promise<PureCore> {
  if (current) return Promise.resolve(current);
  if (!loading) {
    loading = (async () => {
      const url = new URL(factoryUrl, globalThis.location?.href).href;
      const loaded = (await import(/* @vite-ignore */ url)) as { default: TavimorCoreFactory };
      const module = await loaded.default({ locateFile: (path) => CORE_DIR + path });
      const core = wrapPureModule(module);
      if (!core) throw new CoreError('This build of the core has no pure entry.', CORE_UNAVAILABLE);
      setPureCore(core);
      return core;
    })();
    loading.catch((error: unknown) => {
      console.error('[Core] The page core did not load:', error);
      loading = null;
    });
  }
  return loading;
}
