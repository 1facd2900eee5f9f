import { parseAnswerText } from '../answer';
import { CORE_UNAVAILABLE, CoreError } from '../errors';
import {
  isNoticeMessage,
  isSharedAnswerReady,
  isWorkerReply,
  type WorkerControl,
  type WorkerMessage,
  type WorkerNotice,
  type WorkerRequest,
} from '../protocol';
import { createSharedCallSender, type SharedCallSender } from '../shared-calls';
import { canWaitBusily, createStayAwake, createTurnSignal } from '../stay-awake';
import type { Transport } from '../types';

/** The part of a Worker the transport uses, so tests can hand in a stand-in. */
export interface WorkerPort {
  postMessage(message: WorkerMessage): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: (event: unknown) => void): void;
}

const UNAVAILABLE_MESSAGE = 'The database engine could not be started.';
const AWAIT_AWAKE_MS = 1;
// A call through shared memory is watched for synchronously, which keeps the page's other
// work (input, rendering) waiting meanwhile: at most this long per call, and no more than
// WATCH_BUDGET_MS in all before the page's event loop has had a turn.
const WATCH_MS = 1;
const WATCH_BUDGET_MS = 8;

export interface WorkerTransportOptions {
  onNotice?: (notice: WorkerNotice) => void;
  /** Memory shared with the worker for calls (see shared-calls.ts): a cross-origin isolated page's. */
  sharedCalls?: SharedArrayBuffer;
  /** Whether the worker watches the slot asleep; by default where a thread may not wait busily. */
  workerWatchesAsleep?: boolean;
}

/** Sends each request to the core worker and matches replies to requests by id. */
export function createWorkerTransport(worker: WorkerPort, options: WorkerTransportOptions = {}): Transport {
  let nextId = 1;
  let broken: CoreError | null = null;
  const pending = new Map<number, { resolve: (answer: unknown) => void; reject: (error: unknown) => void }>();
  let shared: SharedCallSender | null = null;
  /** The call in the shared slot whose answer is still to come. */
  let sharedCallId: number | null = null;
  if (options.sharedCalls) {
    // First of all messages, so the worker knows the slot before any call or ring.
    worker.postMessage({ sharedCalls: options.sharedCalls, watchAsleep: options.workerWatchesAsleep ?? !canWaitBusily() });
    shared = createSharedCallSender(options.sharedCalls, () => worker.postMessage({ ring: true }));
  }

  /** Settles the shared call when its answer waits in the slot. */
  function collectShared() {
    if (sharedCallId === null) return;
    const text = shared?.collect(sharedCallId);
    if (text != null) settle(sharedCallId, parseAnswerText(text));
  }

  function settle(id: number, answer: unknown) {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    if (id === sharedCallId) sharedCallId = null;
    waiter.resolve(answer);
  }

  worker.addEventListener('message', (event) => {
    if (isNoticeMessage(event.data)) {
      options.onNotice?.(event.data.notice);
      return;
    }
    if (isSharedAnswerReady(event.data)) {
      // Already read when the page saw the answer itself meanwhile.
      if (event.data.collect === sharedCallId) collectShared();
      return;
    }
    if (!isWorkerReply(event.data)) return;
    // The shared call's answer did not fit in the slot and came as a message.
    if (event.data.id === sharedCallId) shared?.release();
    settle(event.data.id, 'answer' in event.data ? parseAnswerText(event.data.answer) : event.data.value);
  });

  // A worker whose script failed to load never answers: fail what waits, and what comes later.
  worker.addEventListener('error', (event) => {
    console.error('[Core] worker failed', event);
    broken = new CoreError(UNAVAILABLE_MESSAGE, CORE_UNAVAILABLE);
    for (const waiter of pending.values()) waiter.reject(broken);
    pending.clear();
  });

  // While an answer is due, the page stays awake for a while rather than sleep until it comes:
  // most calls are answered within a millisecond.
  // Each of its turns also looks for the shared call's answer in the slot, which is sooner
  // than the message the worker sends about it.
  const stayAwake = createStayAwake(() => {
    collectShared();
    return pending.size > 0;
  });

  // Time spent watching the shared slot since the page's event loop last had a turn.
  let watchedMs = 0;
  const turns = createTurnSignal(() => {
    watchedMs = 0;
  });

  /** Sends call `id` through the shared slot; false when it must go as a message. */
  function sendShared(id: number, op: string, argsText: string): boolean {
    // Only with nothing else awaited: a call never overtakes one made before it.
    if (!shared || pending.size !== 1) return false;
    turns.request();
    const started = performance.now();
    const sent = shared.send(id, op, argsText, watchedMs < WATCH_BUDGET_MS ? WATCH_MS : 0);
    watchedMs += performance.now() - started;
    if (sent === 'unsent') return false;
    sharedCallId = id;
    if (sent === 'later') stayAwake(AWAIT_AWAKE_MS);
    else settle(id, parseAnswerText(sent));
    return true;
  }

  function request(id: number, message: () => WorkerRequest, sendOtherwise?: () => boolean): Promise<unknown> {
    if (broken) return Promise.reject(broken);
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      if (sendOtherwise?.()) return;
      worker.postMessage(message());
      stayAwake(AWAIT_AWAKE_MS);
    });
  }

  return {
    kind: 'worker',
    send: ({ op, args }) => {
      const id = nextId++;
      const argsText = JSON.stringify(args);
      return request(id, () => ({ id, op, argsText }), () => sendShared(id, op, argsText));
    },
    control: (control: WorkerControl, value?: unknown) => {
      const id = nextId++;
      return request(id, () => ({ id, control, value }));
    },
  };
}


export function startCoreWorker(): Worker {
  return new Worker(new URL('../core.worker.ts', import.meta.url), { type: 'module', name: 'tavimor-core' });
}
