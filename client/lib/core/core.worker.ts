// The browser's home of the core: its WebAssembly build, off the page thread.
import { createImageSaver } from './image-save';
import { idbImageStore } from './image-store';
import {
  isSharedCallRing,
  isSharedCallsSetup,
  isWorkerRequest,
  type SharedAnswerReady,
  type WorkerCallReply,
  type WorkerCallRequest,
  type WorkerNoticeMessage,
  type WorkerReply,
} from './protocol';
import { createSharedCallReceiver, type SharedCallReceiver } from './shared-calls';
import { canWaitBusily, createStayAwake, createTurnSignal } from './stay-awake';
import { wrapCoreModule, type AnswerText, type TavimorCoreFactory } from './wasm-core';
import { createCoreHost } from './worker-host';

// Served from the site root, outside the bundle (built separately by emscripten).
const CORE_DIR = '/core/';
const CORE_SCRIPT = `${CORE_DIR}tavimor-core.js`;

interface WorkerScope {
  addEventListener(type: 'message', listener: (event: MessageEvent<unknown>) => void): void;
  postMessage(message: WorkerReply | WorkerNoticeMessage | SharedAnswerReady, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

// Background saves start right after the answer that asked for them is posted (or on the
// next turn of the event loop when no answer is going out), never before it. The turn is
// only a fallback: one timer for all saves due, cancelled when an answer starts them, so a
// write costs the worker no task of its own after its answer. A call answered at once needs
// no timer at all: its answer goes out, and starts the saves, before this task ends.
const dueSaves: Array<() => void> = [];
// The core's latest answer, kept so a call through shared memory can copy its bytes as they are.
let lastAnswer: AnswerText | null = null;
function takeLastAnswer(): AnswerText | null {
  const answer = lastAnswer;
  lastAnswer = null;
  return answer;
}
let fallbackTimer: ReturnType<typeof setTimeout> | undefined;
let answeringNow = false;
function startDueSaves() {
  if (fallbackTimer !== undefined) {
    clearTimeout(fallbackTimer);
    fallbackTimer = undefined;
  }
  for (const task of dueSaves.splice(0)) task();
}

// Images are stored from a worker of their own: storing clones the whole image on the calling
// thread, and writes must not wait for that.
const saveWorker = new Worker(new URL('./image-save.worker.ts', import.meta.url), { type: 'module', name: 'tavimor-image-save' });
const imageSaver = createImageSaver(saveWorker, (image, epoch) => idbImageStore.save(image, epoch));

const host = createCoreHost({
  async loadCore() {
    // A full URL: the dev server would add "?import" to a bare path and refuse a public file.
    const url = new URL(CORE_SCRIPT, self.location.href).href;
    const loaded = (await import(/* @vite-ignore */ url)) as { default: TavimorCoreFactory };
    const module = await loaded.default({ locateFile: (path) => CORE_DIR + path });
    const core = wrapCoreModule(module);
    return {
      ...core,
      callText(op, argsText) {
        lastAnswer = core.callText(op, argsText);
        return lastAnswer;
      },
    };
  },
  store: { ...idbImageStore, save: imageSaver.save },
  saveBuffer: imageSaver.takeBuffer,
  onNotice: (notice) => scope.postMessage({ notice }),
  deferSave: (task) => {
    dueSaves.push(task);
    if (!answeringNow) fallbackTimer ??= setTimeout(startDueSaves, 0);
  },
});

// The page's next call usually follows an answer within a fraction of a millisecond (a sale is
// several calls in a row), so the worker stays awake that long rather than sleep and pay the
// wake when the call comes.
const AFTER_ANSWER_AWAKE_MS = 1;
// Watching the shared slot keeps this thread from its event loop, where requests sent as
// messages, the save worker's replies and timers wait: the event loop gets a turn once the
// slot has been quiet this long, and at least this often while calls keep coming.
const WATCH_QUIET_MS = 0.1;
const WATCH_BUSY_MS = 4;
// Where cores are few, the worker waits asleep (see canWaitBusily).
const stayAwake = canWaitBusily() ? createStayAwake(() => true) : () => undefined;

let shared: SharedCallReceiver | null = null;
// Where cores are few, the worker watches the slot asleep: a busy watch would take the core
// the page or the browser needs. The page says which, so that both ways can be checked.
let watchAsleep = false;
let watchUntil = 0;
/** Watches for AFTER_ANSWER_AWAKE_MS from now: a call has just been answered. */
function watchOn() {
  watchUntil = performance.now() + AFTER_ANSWER_AWAKE_MS;
}
// A message posted may not reach the page while this thread stays busy: after posting, the
// watch goes on in a task of its own.
const nextTurn = createTurnSignal(() => watchShared());
const watchNextTurn = () => nextTurn.request();

/** Answers a call now when nothing is ahead of it; null when it must wait its turn. */
function answerNow(request: WorkerCallRequest): WorkerCallReply | null {
  answeringNow = true;
  try {
    return host.answerNow(request);
  } finally {
    answeringNow = false;
  }
}

/**
 * Puts a call's answer where the page looks for it, from the core's own bytes when given;
 * true when it went as a message.
 */
function answerShared(reply: WorkerCallReply, encoded?: Uint8Array): boolean {
  const put = shared?.answer(reply.answer, encoded);
  if (put === 'too-large') scope.postMessage(reply);
  else if (put === 'collect') scope.postMessage({ collect: reply.id });
  startDueSaves();
  return put === 'too-large' || put === 'collect';
}

/**
 * Answers the call waiting in the shared slot, if any. `answered` when it was answered at once
 * (`posted` when its answer went as a message); a call that must wait its turn behind other
 * work is answered in its turn, and the watch resumes then.
 */
type SharedCallOutcome = { answered: boolean; posted: boolean };
const NOT_ANSWERED: SharedCallOutcome = Object.freeze({ answered: false, posted: false });
const ANSWERED: SharedCallOutcome = Object.freeze({ answered: true, posted: false });
const ANSWERED_BY_MESSAGE: SharedCallOutcome = Object.freeze({ answered: true, posted: true });

function answerSharedCall(): SharedCallOutcome {
  const call = shared?.hasCall() ? shared.take() : null;
  if (!call) return NOT_ANSWERED;
  const request: WorkerCallRequest = { id: call.id, op: call.op, argsText: call.argsText };
  takeLastAnswer();
  const reply = answerNow(request);
  // The core's bytes of this very answer, still in its memory: no call into the core since.
  const core = takeLastAnswer();
  const encoded = reply && core?.text === reply.answer ? core.bytes : undefined;
  if (!reply) {
    void host.handle(request).then((later) => {
      answerShared(later);
      watchOn();
      watchNextTurn();
    });
    return NOT_ANSWERED;
  }
  return answerShared(reply, encoded) ? ANSWERED_BY_MESSAGE : ANSWERED;
}

/**
 * Watches the shared slot until AFTER_ANSWER_AWAKE_MS have passed without a call, answering
 * each call as it comes.
 */
function watchShared() {
  if (!shared) return;
  shared.setAwake(true);
  const started = performance.now();
  let quietFrom = started;
  let goesOn = false;
  for (;;) {
    const { answered, posted } = answerSharedCall();
    const now = performance.now();
    if (answered) {
      watchUntil = now + AFTER_ANSWER_AWAKE_MS;
      quietFrom = now;
    } else if (watchAsleep) {
      // Until a call comes, or until the watch would have looked up anyway.
      shared.waitForCall(Math.min(watchUntil, quietFrom + WATCH_QUIET_MS, started + WATCH_BUSY_MS) - now);
    }
    if (now >= watchUntil) break;
    // The worker still counts as watching through the turn, so the page watches too.
    if (posted || now - quietFrom >= WATCH_QUIET_MS || now - started >= WATCH_BUSY_MS) {
      goesOn = true;
      break;
    }
  }
  if (goesOn) watchNextTurn();
  // A call that came just as the watch ended is answered after the event loop's turn.
  else if (shared.setAwake(false)) {
    watchOn();
    watchNextTurn();
  }
}

function answer(reply: WorkerReply) {
  // An image (getDatabaseBinary) is the worker's own copy: moved to the page, not cloned.
  scope.postMessage(reply, 'value' in reply && reply.value instanceof Uint8Array ? [reply.value.buffer] : []);
  startDueSaves();
  if (shared) {
    watchOn();
    watchNextTurn();
  } else stayAwake(AFTER_ANSWER_AWAKE_MS);
}

scope.addEventListener('message', (event) => {
  const request = event.data;
  if (isSharedCallsSetup(request)) {
    shared = createSharedCallReceiver(request.sharedCalls);
    watchAsleep = request.watchAsleep === true;
    return;
  }
  if (isSharedCallRing(request)) {
    watchOn();
    watchShared();
    return;
  }
  if (!isWorkerRequest(request)) return;
  // A call waiting in the slot was made before this request.
  if (answerSharedCall().answered) watchOn();
  // A call with nothing ahead of it is answered in this task, without a turn of promises.
  const reply = 'op' in request ? answerNow(request) : null;
  if (reply) answer(reply);
  else void host.handle(request).then(answer);
});
