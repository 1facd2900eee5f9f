// The WebAssembly build of the core, as its Emscripten module exposes it. The export file
// only unpacks, calls and packs; this wrapper only moves bytes and strings across.

export interface TavimorCoreModule {
  ccall(name: string, returnType: 'string' | 'number' | null, argTypes: string[], args: unknown[]): unknown;
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  // The exports every call goes through, called directly: ccall's argument and stack handling
  // costs more than these calls themselves, which take and give numbers only.
  _tavimor_request_buffer(size: number): number;
  _tavimor_call_buffer(size: number): number;
  _tavimor_answer_size(): number;
  _tavimor_answer_wrote(): number;
  _tavimor_export(): number;
  _tavimor_export_size(): number;
}

export type TavimorCoreFactory = (options: {
  locateFile?: (path: string, prefix: string) => string;
  wasmBinary?: ArrayBuffer | Uint8Array;
}) => Promise<TavimorCoreModule>;

/** A core answer as the core wrote it, for the page to parse. */
export interface AnswerText {
  text: string;
  /** True when the call succeeded and named the tables it changed: the image needs a save. */
  wrote: boolean;
  /**
   * The same answer as the core wrote it (UTF-8), in the core's memory: valid only until the
   * next call into the core. Absent when the answer is not the core's own (out of memory).
   */
  bytes?: Uint8Array;
}

export interface WasmCore {
  /** Opens an image (or a new empty database for null); answers the core's JSON envelope. */
  open(image: Uint8Array | null): unknown;
  /** One call, its answer read here: for the worker's own small calls. */
  call(op: string, args: readonly unknown[]): unknown;
  /**
   * One call with its arguments as JSON text (an array), as the page sends them, and its answer
   * left as text: the page parses it, which is cheaper than cloning an object to it.
   */
  callText(op: string, argsText: string): AnswerText;
  exportImage(): Uint8Array;
  /**
   * The image copied for a save: into `spare` when it has room; with no spare, into a buffer
   * of its own length; with one too small, into a new buffer with room to grow. The view is
   * exactly the image; its buffer may be longer.
   */
  exportImageInto(spare: ArrayBuffer | null): Uint8Array;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function parse(text: unknown): unknown {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * The size of a new buffer for saves of an image of `size` bytes: room for the image to grow
 * by an eighth (at least 1 MiB) before the buffer must be replaced, in whole 64 KiB pages.
 */
export function saveBufferSize(size: number): number {
  const page = 65_536;
  return Math.ceil((size + Math.max(size / 8, 1_048_576)) / page) * page;
}

const OUT_OF_MEMORY_ANSWER = JSON.stringify({ error: 'There is not enough memory for this request.', code: 'OUT_OF_MEMORY' });

export function wrapCoreModule(module: TavimorCoreModule): WasmCore {
  function callText(op: string, argsText: string): AnswerText {
    // The request is encoded straight into the core's memory and the answer decoded from it
    // by its length: Emscripten's string helpers walk every byte in JavaScript.
    const request = `{"op":${JSON.stringify(op)},"args":${argsText}}`;
    let room = request.length;  // enough for ASCII, the usual case
    for (;;) {
      const at = module._tavimor_request_buffer(room);
      if (!at) return { text: OUT_OF_MEMORY_ANSWER, wrote: false };
      const { read, written } = encoder.encodeInto(request, module.HEAPU8.subarray(at, at + room));
      if (read < request.length) {
        room = request.length * 3;  // at most three bytes per UTF-16 unit
        continue;
      }
      const answerAt = module._tavimor_call_buffer(written);
      const size = module._tavimor_answer_size();
      const wrote = module._tavimor_answer_wrote() === 1;
      // Read HEAPU8 after the call: a memory growth during it replaces the view.
      const bytes = module.HEAPU8.subarray(answerAt, answerAt + size);
      return { text: decoder.decode(bytes), wrote, bytes };
    }
  }

  /** The image, put together in the core's memory; valid until the next call into the core. */
  function imageInCore(): Uint8Array {
    const pointer = module._tavimor_export();
    const size = module._tavimor_export_size();
    if (size < 0) throw new Error('The database image could not be read.');
    // Read HEAPU8 after the calls: a memory growth replaces the view.
    return module.HEAPU8.subarray(pointer, pointer + size);
  }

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
    call: (op, args) => parse(callText(op, JSON.stringify(args)).text),
    callText,
    exportImage() {
      // The one copy out of the core's memory, where the image is freed at the next call. The
      // copy owns its buffer, so it can be moved to another thread.
      return imageInCore().slice();
    },
    exportImageInto(spare) {
      const image = imageInCore();
      // No spare: the first save, or one beside a store that still holds the buffer (the exit
      // flush). Exactly one image long, it is stored without another copy where it is stored.
      if (spare === null) return image.slice();
      // A buffer already written before is faster to fill than new memory, which the system
      // hands out page by page on first touch; and the worker's heap does not churn.
      const target = spare.byteLength >= image.length ? spare : new ArrayBuffer(saveBufferSize(image.length));
      const copy = new Uint8Array(target, 0, image.length);
      copy.set(image);
      return copy;
    },
  };
}
