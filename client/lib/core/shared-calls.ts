// Calls to the core worker through memory the page and the worker share, where the page may
// share memory (it is cross-origin isolated). A message between two threads takes some 25 µs
// each way even while both are awake, a fifth of a small write; a word in shared memory is
// seen by the other thread within a microsecond. One call at a time uses this slot; the page
// sends every other request as a message (see transports/worker.ts), and the worker takes the
// slot's call before any message, so calls keep the order they were made in.
//
// The slot: a few 32-bit words, then the bytes of the call (its op, then its argument text)
// or of its answer. Its state moves FREE → REQUESTED (page) → TAKEN (worker) → ANSWERED or
// ANSWER_POSTED (worker) → FREE (page, once it has read the answer).
//
// Neither side waits asleep on the other where the machine has cores to spare. The page watches
// the slot for a short while after a call; the worker watches it for a short while after an
// answer, busily, or asleep until a call comes where cores are few. Each side tells the other
// whether it is watching (PAGE_WAITING, WORKER_AWAKE): one that is not gets a message instead
// ("ring" to the worker, "collect" to the page). Each side writes its own flag and then reads
// the state, or the state and then the other's flag, as sequentially consistent atomics, so at
// least one of the two sees the other's write and no call or answer goes unnoticed.

const WORDS = 8;
const HEADER_BYTES = WORDS * 4;
const STATE = 0;
const OP_BYTES = 1;
const ARGS_BYTES = 2;
const ANSWER_BYTES = 3;
const CALL_ID = 4;
const PAGE_WAITING = 5;
const WORKER_AWAKE = 6;

const FREE = 0;
const REQUESTED = 1;
const TAKEN = 2;
const ANSWERED = 3;
/** The answer did not fit: it comes as an ordinary reply message. */
const ANSWER_POSTED = 4;

/** Large enough for every usual call and answer; larger ones go as messages. */
export const SHARED_CALL_BUFFER_BYTES = 1 << 20;

/** Whether this page may share memory with its workers. */
export function canShareMemory(): boolean {
  return typeof SharedArrayBuffer === 'function' && (globalThis as { crossOriginIsolated?: boolean }).crossOriginIsolated === true;
}

export function createSharedCallBuffer(bytes = SHARED_CALL_BUFFER_BYTES): SharedArrayBuffer {
  return new SharedArrayBuffer(bytes);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * Text in and out of the slot through one reused buffer of this thread's own: the encoder and
 * decoder refuse views of shared memory, and a buffer made per call would only feed the
 * garbage collector.
 */
function createSlotText(bytes: Uint8Array) {
  let scratch = new Uint8Array(4096);
  const room = (length: number) => {
    if (scratch.length < length) scratch = new Uint8Array(Math.max(length, scratch.length * 2));
    return scratch;
  };
  return {
    /** Writes `encoded` (UTF-8) at `at`; its byte length, or -1 when more than `limit` bytes. */
    writeBytes(encoded: Uint8Array, at: number, limit: number): number {
      if (encoded.length > limit) return -1;
      bytes.set(encoded, at);
      return encoded.length;
    },
    /** Writes `text` at `at`; its byte length, or -1 when more than `limit` bytes. */
    write(text: string, at: number, limit: number): number {
      // At least one byte per UTF-16 unit: a text this long cannot fit.
      if (text.length > limit) return -1;
      // At most three bytes per UTF-16 unit, plus one so a longer text shows as not all read.
      const into = room(Math.min(text.length * 3, limit + 1));
      const { read, written } = encoder.encodeInto(text, into.subarray(0, Math.min(into.length, limit + 1)));
      if (read < text.length || written > limit) return -1;
      bytes.set(into.subarray(0, written), at);
      return written;
    },
    read(at: number, length: number): string {
      const into = room(length).subarray(0, length);
      into.set(bytes.subarray(at, at + length));
      return decoder.decode(into);
    },
  };
}

/** The page's side of the slot. */
export interface SharedCallSender {
  /**
   * Puts call `id` in the slot when the slot is free and the call fits, and watches for the
   * answer for up to `watchMs` when the worker watches the slot too (else it rings). Answers
   * 'unsent' (send it as a message), the answer text, or 'later' when the answer comes after:
   * the worker then sends "collect" (read it with `collect`) or, when it did not fit, an
   * ordinary reply (then call `release`).
   */
  send(id: number, op: string, argsText: string, watchMs: number): string | 'unsent' | 'later';
  /** The answer of call `id` when it waits in the slot, read out; null otherwise. */
  collect(id: number): string | null;
  /** Frees the slot after its call's answer came as a message. */
  release(): void;
}

export function createSharedCallSender(buffer: SharedArrayBuffer, ring: () => void): SharedCallSender {
  const words = new Int32Array(buffer, 0, WORDS);
  const text = createSlotText(new Uint8Array(buffer, HEADER_BYTES));
  const capacity = buffer.byteLength - HEADER_BYTES;

  function takeAnswer(): string {
    const answer = text.read(0, Atomics.load(words, ANSWER_BYTES));
    Atomics.store(words, STATE, FREE);
    return answer;
  }

  return {
    send(id, op, argsText, watchMs) {
      if (Atomics.load(words, STATE) !== FREE) return 'unsent';
      const opBytes = text.write(op, 0, capacity);
      const argsBytes = opBytes < 0 ? -1 : text.write(argsText, opBytes, capacity - opBytes);
      if (argsBytes < 0) return 'unsent';
      Atomics.store(words, OP_BYTES, opBytes);
      Atomics.store(words, ARGS_BYTES, argsBytes);
      Atomics.store(words, CALL_ID, id);
      Atomics.store(words, PAGE_WAITING, 1);
      Atomics.store(words, STATE, REQUESTED);
      // Wakes a worker that watches asleep; costs next to nothing when none does.
      Atomics.notify(words, STATE);
      // A worker that is not watching hears of the call by message, which may not reach it
      // while this thread is busy: the answer is then awaited as a message too.
      const workerWatching = Atomics.load(words, WORKER_AWAKE) === 1;
      if (!workerWatching) ring();
      const until = workerWatching ? performance.now() + watchMs : 0;
      let state = Atomics.load(words, STATE);
      while (state !== ANSWERED && state !== ANSWER_POSTED && performance.now() < until) state = Atomics.load(words, STATE);
      Atomics.store(words, PAGE_WAITING, 0);
      // Read again after saying so: an answer written meanwhile was not announced by message.
      return Atomics.load(words, STATE) === ANSWERED ? takeAnswer() : 'later';
    },
    collect(id) {
      return Atomics.load(words, STATE) === ANSWERED && Atomics.load(words, CALL_ID) === id ? takeAnswer() : null;
    },
    release() {
      Atomics.store(words, STATE, FREE);
    },
  };
}

/** A call taken from the slot. */
export interface SharedCall {
  id: number;
  op: string;
  argsText: string;
}

/** The worker's side of the slot. */
export interface SharedCallReceiver {
  /** Whether a call waits in the slot. */
  hasCall(): boolean;
  /** Sleeps until a call is put in the slot or `ms` have passed; whether a call waits. */
  waitForCall(ms: number): boolean;
  /** The call waiting in the slot, taken (the worker answers it exactly once); null when none. */
  take(): SharedCall | null;
  /**
   * Puts the answer of the call taken in the slot, from `encoded` when given (the same text
   * as UTF-8, which spares encoding it again). 'done' when the page will see it there;
   * 'collect' when the page has stopped watching and must be sent "collect"; 'too-large' when
   * it does not fit and must go as an ordinary reply.
   */
  answer(text: string, encoded?: Uint8Array): 'done' | 'collect' | 'too-large';
  /** Says whether the worker watches the slot; on leaving, whether a call came meanwhile. */
  setAwake(awake: boolean): boolean;
}

export function createSharedCallReceiver(buffer: SharedArrayBuffer): SharedCallReceiver {
  const words = new Int32Array(buffer, 0, WORDS);
  const text = createSlotText(new Uint8Array(buffer, HEADER_BYTES));
  const answerLimit = buffer.byteLength - HEADER_BYTES;
  return {
    hasCall: () => Atomics.load(words, STATE) === REQUESTED,
    waitForCall(ms) {
      const state = Atomics.load(words, STATE);
      if (state !== REQUESTED && ms > 0) Atomics.wait(words, STATE, state, ms);
      return Atomics.load(words, STATE) === REQUESTED;
    },
    take() {
      if (Atomics.compareExchange(words, STATE, REQUESTED, TAKEN) !== REQUESTED) return null;
      const opBytes = Atomics.load(words, OP_BYTES);
      return {
        id: Atomics.load(words, CALL_ID),
        op: text.read(0, opBytes),
        argsText: text.read(opBytes, Atomics.load(words, ARGS_BYTES)),
      };
    },
    answer(answerText, encoded) {
      const written = encoded ? text.writeBytes(encoded, 0, answerLimit) : text.write(answerText, 0, answerLimit);
      if (written < 0) {
        Atomics.store(words, STATE, ANSWER_POSTED);
        return 'too-large';
      }
      Atomics.store(words, ANSWER_BYTES, written);
      Atomics.store(words, STATE, ANSWERED);
      return Atomics.load(words, PAGE_WAITING) === 1 ? 'done' : 'collect';
    },
    setAwake(awake) {
      Atomics.store(words, WORKER_AWAKE, awake ? 1 : 0);
      return Atomics.load(words, STATE) === REQUESTED;
    },
  };
}
