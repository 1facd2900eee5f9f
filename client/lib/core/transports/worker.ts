import { parseAnswerText } from '../answer';
import { CORE_UNAVAILABLE, CoreError } from '../errors';
import { callRequest, isNoticeMessage, isWorkerReply, type WorkerControl, type WorkerNotice, type WorkerRequest } from '../protocol';
import { createStayAwake } from '../stay-awake';
import type { Transport } from '../types';

/** The part of a Worker the transport uses, so tests can hand in a stand-in. */
export interface WorkerPort {
  postMessage(message: WorkerRequest): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: (event: unknown) => void): void;
}

const UNAVAILABLE_MESSAGE = 'The database engine could not be started.';
const AWAIT_AWAKE_MS = 1;

/** Sends each request to the core worker and matches replies to requests by id. */
export function createWorkerTransport(
  worker: WorkerPort,
  options: { onNotice?: (notice: WorkerNotice) => void } = {},
): Transport {
  let nextId = 1;
  let broken: CoreError | null = null;
  const pending = new Map<number, { resolve: (answer: unknown) => void; reject: (error: unknown) => void }>();

  worker.addEventListener('message', (event) => {
    if (isNoticeMessage(event.data)) {
      options.onNotice?.(event.data.notice);
      return;
    }
    if (!isWorkerReply(event.data)) return;
    const waiter = pending.get(event.data.id);
    if (!waiter) return;
    pending.delete(event.data.id);
    waiter.resolve('answer' in event.data ? parseAnswerText(event.data.answer) : event.data.value);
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
  const stayAwake = createStayAwake(() => pending.size > 0);

  function request(message: (id: number) => WorkerRequest): Promise<unknown> {
    if (broken) return Promise.reject(broken);
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      worker.postMessage(message(id));
      stayAwake(AWAIT_AWAKE_MS);
    });
  }

  return {
    kind: 'worker',
    send: ({ op, args }) => request((id) => callRequest(id, op, args)),
    control: (control: WorkerControl, value?: unknown) => request((id) => ({ id, control, value })),
  };
}

export function startCoreWorker(): Worker {
  return new Worker(new URL('../core.worker.ts', import.meta.url), { type: 'module', name: 'tavimor-core' });
}
