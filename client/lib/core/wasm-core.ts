// The WebAssembly build of the core, as its Emscripten module exposes it. The export file
// only unpacks, calls and packs; this wrapper only moves bytes and strings across.

export interface TavimorCoreModule {
  ccall(name: string, returnType: 'string' | 'number' | null, argTypes: string[], args: unknown[]): unknown;
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
}

export type TavimorCoreFactory = (options: {
  locateFile?: (path: string, prefix: string) => string;
  wasmBinary?: ArrayBuffer | Uint8Array;
}) => Promise<TavimorCoreModule>;

export interface WasmCore {
  /** Opens an image (or a new empty database for null); answers the core's JSON envelope. */
  open(image: Uint8Array | null): unknown;
  call(op: string, args: readonly unknown[]): unknown;
  exportImage(): Uint8Array;
}

function parse(text: unknown): unknown {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function wrapCoreModule(module: TavimorCoreModule): WasmCore {
  return {
    open(image) {
      if (!image || image.length === 0) {
        return parse(module.ccall('tavimor_open', 'string', ['number', 'number'], [0, 0]));
      }
      const pointer = module._malloc(image.length);
      if (!pointer) return { error: 'There is not enough memory to open the database.', code: 'OUT_OF_MEMORY' };
      try {
        // Read HEAPU8 after _malloc: a memory growth replaces the view.
        module.HEAPU8.set(image, pointer);
        return parse(module.ccall('tavimor_open', 'string', ['number', 'number'], [pointer, image.length]));
      } finally {
        module._free(pointer);
      }
    },
    call(op, args) {
      return parse(module.ccall('tavimor_call', 'string', ['string'], [JSON.stringify({ op, args })]));
    },
    exportImage() {
      const pointer = module.ccall('tavimor_export', 'number', [], []) as number;
      const size = module.ccall('tavimor_export_size', 'number', [], []) as number;
      if (size < 0) throw new Error('The database image could not be read.');
      // The one copy out of the core's memory: the bytes are the live database, which the
      // next call changes. The copy owns its buffer, so it can be moved to another thread.
      return module.HEAPU8.slice(pointer, pointer + size);
    },
  };
}
