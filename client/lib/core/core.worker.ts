// The browser's home of the core: its WebAssembly build, off the page thread.
import { createImageSaver } from './image-save';
import { idbImageStore } from './image-store';
import { isWorkerRequest, type WorkerNoticeMessage, type WorkerReply } from './protocol';
import { createStayAwake } from './stay-awake';
import { wrapCoreModule, type TavimorCoreFactory } from './wasm-core';
import { createCoreHost } from './worker-host';

// Served from the site root, outside the bundle (built separately by emscripten).
const CORE_DIR = '/core/';
const CORE_SCRIPT = `${CORE_DIR}tavimor-core.js`;

interface WorkerScope {
  addEventListener(type: 'message', listener: (event: MessageEvent<unknown>) => void): void;
  postMessage(message: WorkerReply | WorkerNoticeMessage, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

// Background saves start right after the answer that asked for them is posted (or on the
// next turn of the event loop when no answer is going out), never before it. The turn is
// only a fallback: one timer for all saves due, cancelled when an answer starts them, so a
// write costs the worker no task of its own after its answer. A call answered at once needs
// no timer at all: its answer goes out, and starts the saves, before this task ends.
const dueSaves: Array<() => void> = [];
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
    return wrapCoreModule(module);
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
const stayAwake = createStayAwake(() => true);

function answer(reply: WorkerReply) {
  // An image (getDatabaseBinary) is the worker's own copy: moved to the page, not cloned.
  scope.postMessage(reply, 'value' in reply && reply.value instanceof Uint8Array ? [reply.value.buffer] : []);
  startDueSaves();
  stayAwake(AFTER_ANSWER_AWAKE_MS);
}

scope.addEventListener('message', (event) => {
  const request = event.data;
  if (!isWorkerRequest(request)) return;
  // A call with nothing ahead of it is answered in this task, without a turn of promises.
  answeringNow = true;
  let reply: WorkerReply | null;
  try {
    reply = host.answerNow(request);
  } finally {
    answeringNow = false;
  }
  if (reply) answer(reply);
  else void host.handle(request).then(answer);
});
