// @ts-check
/**
 * For benchmarks that count or time the page's core calls through the hooks below: the page
 * sends every call as a message, as a page that may not share memory does. Calls through
 * shared memory pass no message the hooks could see. Passed to `addInitScript` before them.
 */
export function sendCallsAsMessages() {
  Object.defineProperty(globalThis, 'crossOriginIsolated', { value: false, configurable: true });
}

/**
 * Test hooks installed before the page's scripts: the page's core worker is kept so that a
 * check can send it protocol requests of its own (ids far above the page's), the page's own
 * core calls sent as messages are counted (`__coreCalls.calls`) and, once a benchmark sets
 * `__coreCalls.trace` to a list, timed there with the PIN worker's requests, and the database
 * events reaching the window are recorded. Passed to `addInitScript`, so it must not refer to anything outside itself.
 */
export function coreHooks() {
  const Original = globalThis.Worker;
  /** @type {Worker[]} */
  const workers = [];
  /** @type {{ calls: number, trace: Array<{ what: string, start: number, end: number }> | null }} */
  const counter = { calls: 0, trace: null };
  const firstCheckId = 1_000_000;
  let nextId = firstCheckId;
  globalThis.Worker = class extends Original {
    /** @param {string | URL} url @param {WorkerOptions} [options] */
    constructor(url, options) {
      super(url, options);
      const isCore = options?.name === 'tavimor-core';
      const isPin = options?.name === 'tavimor-pin';
      if (isCore) workers.push(this);
      if (!isCore && !isPin) return;
      /** @type {Map<number, { what: string, start: number }>} */
      const open = new Map();
      this.addEventListener('message', (event) => {
        const started = open.get(event.data?.id);
        if (!started) return;
        open.delete(event.data.id);
        counter.trace?.push({ ...started, end: performance.now() });
      });
      const send = this.postMessage.bind(this);
      this.postMessage = (/** @type {any} */ message, /** @type {any} */ transfer) => {
        const own = message && typeof message.id === 'number' && message.id < firstCheckId;
        if (isCore && own && typeof message.op === 'string') counter.calls += 1;
        if (own && counter.trace) open.set(message.id, { what: isPin ? `pin ${message.kind}` : message.op ?? message.control, start: performance.now() });
        return send(message, transfer);
      };
    }
  };
  /** @type {Array<{ name: string, detail: unknown }>} */
  const events = [];
  for (const name of ['tavim_db_read_only_write_blocked', 'tavim_db_save_failed']) {
    globalThis.addEventListener(name, (event) => events.push({ name, detail: /** @type {CustomEvent} */ (event).detail }));
  }
  Object.assign(globalThis, {
    __coreCalls: counter,
    __tavimorTest: {
      events,
      /**
       * Sends one protocol request; a call's answer comes back read, as an object.
       * @param {Record<string, unknown>} body @returns {Promise<any>}
       */
      request(body) {
        const worker = workers[0];
        if (!worker) return Promise.reject(new Error('the page started no core worker'));
        const id = nextId++;
        return new Promise((resolveReply) => {
          /** @param {MessageEvent} event */
          const onMessage = (event) => {
            if (event.data?.id !== id) return;
            worker.removeEventListener('message', onMessage);
            // A call's answer comes as the core's JSON text; checks read it as the page does.
            const reply = event.data;
            resolveReply(typeof reply.answer === 'string' ? { ...reply, answer: JSON.parse(reply.answer) } : reply);
          };
          worker.addEventListener('message', onMessage);
          // A call's arguments cross as JSON text, as the app's transport sends them.
          worker.postMessage(typeof body.op === 'string' ? { id, op: body.op, argsText: JSON.stringify(body.args) } : { id, ...body });
        });
      },
      /**
       * The database image IndexedDB holds now, as stored (undefined when none).
       * @returns {Promise<any>}
       */
      storedImage() {
        return new Promise((resolveRead, reject) => {
          const open = indexedDB.open('keyval-store');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const read = open.result.transaction('keyval', 'readonly').objectStore('keyval').get('tavimor_db');
            read.onerror = () => reject(read.error);
            read.onsuccess = () => {
              open.result.close();
              resolveRead(read.result);
            };
          };
        });
      },
    },
  });
}

/**
 * The page's database image, out of its core worker through the hooks above; null when the
 * worker has none.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<Buffer | null>}
 */
export async function pageDatabaseImage(page) {
  const base64 = await page.evaluate(async () => {
    const reply = await /** @type {any} */ (globalThis).__tavimorTest.request({ control: 'getDatabaseBinary' });
    const image = reply.value;
    if (!(image instanceof Uint8Array)) return null;
    let text = '';
    for (let i = 0; i < image.length; i += 0x8000) text += String.fromCharCode(...image.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return base64 === null ? null : Buffer.from(base64, 'base64');
}

/**
 * Runs one core operation in the page's core worker through the hooks above and answers its
 * result; an error answer throws.
 * @param {import('playwright-core').Page} page
 * @param {string} op
 * @param {unknown[]} args
 */
export async function pageCore(page, op, args) {
  const reply = await page.evaluate((b) => /** @type {any} */ (globalThis).__tavimorTest.request(b), { op, args });
  if (reply?.answer?.error || reply?.error) throw new Error(`core ${op}: ${JSON.stringify(reply).slice(0, 300)}`);
  return reply?.answer?.result ?? reply?.result;
}
