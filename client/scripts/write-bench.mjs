// @ts-check
// Figures of writes in browser mode, through the app's own transport and core worker (built
// into the check pages) in headless Chromium, on databases holding 0, 10,000 and 50,000 sales
// (made natively with tavimor-cli):
//   - write and read round trips page → worker → core → page, p50 and p95;
//   - one save off the answer path: the copy of the image out of the core, and its store;
//   - a round trip to a worker that only echoes: the floor of a call sent as a message;
//   - a mixed workload (inserts, updates, recordSaleItemStock, product listing), run three times
//     (the last pass is paired, the first reported apart), in the worker against the native core
//     (desktop path, core_workload_bench) on the same data, both reading the request from
//     JSON text and writing the answer as JSON text; and against
//     the same module run in the page without a worker, which tells the boundary's cost
//     apart from WebAssembly's. The native runner also runs right before and right after the
//     worker's two passes, as the machine's speed drifts (also with its thread waiting on
//     another before each call, as the worker's waits on the page), and an echo worker is sent
//     the same requests and answers with the same texts, which tells a message's cost apart.
// Prints figures; asserts nothing about speed. Usage: node scripts/write-bench.mjs [SIZES...]
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  checksDir,
  chooseCore,
  clientDir,
  launchChromium,
  putDatabaseImage,
  readTextOrEmpty,
  salesDatabase,
  startStaticServer,
} from './harness.mjs';

const sizeArgs = process.argv.slice(2).filter((a) => /^\d+$/.test(a)).map(Number);
const SIZES = sizeArgs.length > 0 ? sizeArgs : [0, 10_000, 50_000];
const WRITES = 1000;
const READS = 1000;
const SAVES = 10;
const CYCLES = 100;
const MANY_BATCH_LINES = 20;
/** Passes of the mixed workload made before the paired one: the first is timed apart. */
const WARM_PASSES = 2;
const OPEN_ARGS = [{ legacyClearedFlag: 'true' }];

// 200 products with 5 batches of 1,000 units each, and one product with 10,000 batches.
const CATALOGUE_SQL = `
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
  INSERT INTO products (id, name, selling_price, store_id, created_at, updated_at)
    SELECT 'p-' || i, printf('product %03d', i), 100 + i, 'store-1', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
  INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, created_at, updated_at, store_id)
    SELECT 'b-' || i, 'p-' || (i / 5), 'B' || i, printf('2031-%02d-01', 1 + i % 12), 1000, 50,
           '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', 'store-1' FROM n;
  INSERT INTO products (id, name, selling_price, store_id, created_at, updated_at)
    VALUES ('p-many', 'product with many batches', 100, 'store-1', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z');
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
  INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, created_at, updated_at, store_id)
    SELECT 'm-' || i, 'p-many', 'M' || i, date('2030-01-01', '+' || (i / 5) || ' days'), 2, 50,
           '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', 'store-1' FROM n;`;

/** @typedef {{ op: string, args: unknown[] }} Call */

/** The session every run starts with (not counted). @type {Call[]} */
const PREFIX = [
  { op: 'initDatabase', args: OPEN_ARGS },
  { op: 'setActiveStoreId', args: ['store-1'] },
  { op: 'setCurrentUser', args: [{ id: 'user-1' }] },
];

/**
 * The mixed workload's calls; `pass` names its sales and shifts its prices, so that a second
 * pass writes rows and values of its own.
 * @param {number} [pass]
 * @returns {Array<Call & { kind: string }>}
 */
function mixedWorkload(pass = 0) {
  /** @type {Array<Call & { kind: string }>} */
  const calls = [];
  const tag = pass === 0 ? 'bench' : `bench-pass${pass}`;
  for (let c = 0; c < CYCLES; c++) {
    const product = `p-${(c * 7) % 200}`;
    calls.push({ kind: 'insert', op: 'insert', args: ['customers', { first_name: `Customer ${c}`, phone: '0800 000' }] });
    calls.push({ kind: 'update', op: 'update', args: ['products', product, { selling_price: 200 + c + 1000 * pass }] });
    const line = {
      saleId: `${tag}-sale-${c}`,
      productId: product,
      quantity: 2,
      unitPrice: 200,
      listPrice: 200,
      costPrice: 50,
      subtotal: 400,
      cashierId: 'user-1',
      correlationId: `${tag}-sale-${c}`,
    };
    calls.push({ kind: 'recordSaleItemStock', op: 'recordSaleItemStock', args: [line] });
    calls.push({ kind: 'getProducts', op: 'getProducts', args: [1, 50] });
  }
  for (let c = 0; c < MANY_BATCH_LINES; c++) {
    const line = { saleId: `${tag}-many-${c}`, productId: 'p-many', quantity: 2, unitPrice: 100, costPrice: 50, subtotal: 200 };
    calls.push({ kind: 'recordSaleItemStock, 10,000 batches', op: 'recordSaleItemStock', args: [line] });
  }
  return calls;
}

/** @param {number[]} values @param {number} q */
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}
const ms = (/** @type {number} */ v) => `${v.toFixed(3)} ms`;
/**
 * Mean without the slowest tenth: the page's clock moves in 0.1 ms steps, which distorts the
 * median of sub-millisecond calls, while steps average out over a hundred calls.
 * @param {number[]} values
 */
function trimmedMean(values) {
  const kept = [...values].sort((a, b) => a - b).slice(0, Math.max(1, Math.floor(values.length * 0.9)));
  return kept.reduce((sum, v) => sum + v, 0) / kept.length;
}
/** @param {number[]} values */
const spread = (values) => `p50 ${ms(quantile(values, 0.5))}, p95 ${ms(quantile(values, 0.95))}, max ${ms(Math.max(...values))}`;

function nativeRunner() {
  const runner = process.env.TAVIMOR_WORKLOAD_BENCH || join(clientDir, '..', 'build', 'core', 'bench', 'core_workload_bench');
  return existsSync(runner) ? runner : null;
}

/**
 * The native core's milliseconds per call, or null without the runner: on the desktop's path
 * (a WAL file through the SQL bridge), or with `memory` on the browser's back end natively;
 * with `processorTime`, the runner's processor time instead of the wall clock; with `hopUs`,
 * each call made after the runner's thread has waited that long on another thread.
 * @param {string} file @param {Call[]} calls @param {string} dir
 * @param {{ memory?: boolean, processorTime?: boolean, hopUs?: number }} [options]
 * @returns {Array<number | null> | null}
 */
function runNative(file, calls, dir, { memory = false, processorTime = false, hopUs } = {}) {
  const runner = nativeRunner();
  if (!runner) return null;
  const list = join(dir, 'calls.json');
  writeFileSync(list, JSON.stringify(calls));
  const flags = [
    ...(memory ? ['--memory'] : []),
    ...(processorTime ? ['--processor-time'] : []),
    ...(hopUs !== undefined ? ['--hop-us', String(hopUs)] : []),
  ];
  const run = spawnSync(runner, [...flags, file, list], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) throw new Error(`core_workload_bench failed (${run.status}): ${run.stderr}`);
  if (run.stderr) console.log(`  native runner said: ${run.stderr.trim().split('\n')[0]}`);
  return JSON.parse(run.stdout);
}

/**
 * Runs in the page: the core's WebAssembly module loaded there, opened on the stored image,
 * and the untimed `prefix` made on it the way the worker makes calls (request text into the
 * core's memory through the same exports, answer text out, parsed). Leaves `__inPage(calls)`
 * in the page, which makes `calls` the same way and answers the milliseconds of each.
 * @param {{ coreUrl: string, prefix: Call[] }} run
 */
async function inPageSetUp({ coreUrl, prefix }) {
  /** @type {Uint8Array} */
  const image = await new Promise((resolveRead, reject) => {
    const open = indexedDB.open('keyval-store');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('keyval').objectStore('keyval').get('tavimor_db');
      get.onsuccess = () => {
        open.result.close();
        resolveRead(get.result);
      };
      get.onerror = () => reject(get.error);
    };
  });
  const factory = (await import(coreUrl)).default;
  const module = await factory({ locateFile: (/** @type {string} */ path) => new URL(path, coreUrl).href });
  const at = module._malloc(image.length);
  module.HEAPU8.set(image, at);
  const opened = JSON.parse(module.ccall('tavimor_open', 'string', ['number', 'number'], [at, image.length]));
  module._free(at);
  if (opened.error) throw new Error(`open: ${opened.error}`);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // As the worker's wrapper makes a call (wasm-core.ts): the exports called directly, the
  // request encoded into the room its length gives, more only when it does not fit.
  const call = (/** @type {Call} */ { op, args }) => {
    const request = JSON.stringify({ op, args });
    let room = request.length;
    let into = module._tavimor_request_buffer(room);
    let { read, written } = encoder.encodeInto(request, module.HEAPU8.subarray(into, into + room));
    if (read < request.length) {
      room = request.length * 3;
      into = module._tavimor_request_buffer(room);
      ({ written } = encoder.encodeInto(request, module.HEAPU8.subarray(into, into + room)));
    }
    const answerAt = module._tavimor_call_buffer(written);
    const size = module._tavimor_answer_size();
    module._tavimor_answer_wrote();
    const answer = JSON.parse(decoder.decode(module.HEAPU8.subarray(answerAt, answerAt + size)));
    if ('error' in answer) throw new Error(`${op} failed in the page: ${answer.error}`);
    return answer;
  };
  for (const c of prefix) call(c);
  /** @type {any} */ (globalThis).__inPage = (/** @type {Call[]} */ calls) =>
    calls.map((c) => {
      const t = performance.now();
      call(c);
      return performance.now() - t;
    });
}

/**
 * Processor time in milliseconds used so far by the main thread and the first dedicated worker
 * thread (the core worker: the save worker starts after it) of a renderer of the Chromium
 * started with `profile`: the renderer `pid`, or else the one running a dedicated worker. Read
 * from /proc; null where there is none. On a loaded machine each round trip also waits for a
 * core to wake two threads on; this leaves that out.
 * @param {string} profile @param {number} [pid]
 * @returns {{ pid: number, page: number, worker: number } | null}
 */
function rendererProcessorMs(profile, pid) {
  if (!existsSync('/proc/self/task')) return null;
  const threadMs = (/** @type {number} */ process, /** @type {number} */ thread) =>
    Number(readTextOrEmpty(`/proc/${process}/task/${thread}/schedstat`).split(' ')[0] ?? 0) / 1e6;
  const coreWorkerOf = (/** @type {number} */ process) => {
    /** @type {number[]} */
    let threads = [];
    try {
      threads = readdirSync(`/proc/${process}/task`).map(Number).sort((x, y) => x - y);
    } catch {
      return undefined;  // ended meanwhile
    }
    return threads.find((thread) => readTextOrEmpty(`/proc/${process}/task/${thread}/comm`).startsWith('DedicatedWorker'));
  };
  // A renderer's arguments are rewritten into one space-separated string: searched as text.
  const renderers = readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((process) => {
      const cmdline = readTextOrEmpty(`/proc/${process}/cmdline`);
      return cmdline.includes('--type=renderer') && cmdline.includes(`--user-data-dir=${profile}`);
    });
  const renderer = pid ?? renderers.find((process) => coreWorkerOf(process) !== undefined);
  if (renderer === undefined) return null;
  const worker = coreWorkerOf(renderer);
  return { pid: renderer, page: threadMs(renderer, renderer), worker: worker === undefined ? 0 : threadMs(renderer, worker) };
}

/**
 * Runs in the check page once it has loaded: installs `__awaitingAwake(stillWaiting)`, which
 * waits for answers as the app's worker transport does (lib/core/stay-awake.ts): for up to 1 ms
 * after each request the page keeps itself busy with tasks of its own, rather than sleep until
 * the answer comes. Also
 * `__echoSender(worker)`, which sends to an echo worker and awaits its answer that way;
 * `__echoWorker(handler)`, an echo worker whose message handler is `handler`'s source and which
 * stays awake after each answer as the core worker does; and `__request(id, body)`, a call
 * (`{ op, args }`) or control in the form the core worker reads. Calls
 * and echoes alike are awaited so, and the echo stays the floor of a call.
 */
function installAwaitingAwake() {
  /** @param {() => boolean} stillWaiting */
  const awaitingAwake = (stillWaiting) => {
    const channel = new MessageChannel();
    let until = 0;
    let busy = false;
    channel.port1.onmessage = () => {
      if (stillWaiting() && performance.now() < until) channel.port2.postMessage(null);
      else busy = false;
    };
    return () => {
      until = performance.now() + 1;
      if (busy) return;
      busy = true;
      channel.port2.postMessage(null);
    };
  };
  /**
   * `send(message)` for a worker that answers each message with one of its own, in turn.
   * @param {Worker} echo
   */
  const echoSender = (echo) => {
    /** @type {((reply: unknown) => void) | null} */
    let answered = null;
    const stayAwake = awaitingAwake(() => answered !== null);
    echo.onmessage = (event) => {
      const resolveEcho = answered;
      answered = null;
      resolveEcho?.(event.data);
    };
    /** @param {unknown} message */
    return (message) =>
      new Promise((resolveEcho) => {
        answered = resolveEcho;
        echo.postMessage(message);
        stayAwake();
      });
  };
  /** @param {string} handler @returns {{ echo: Worker, url: string }} */
  const echoWorker = (handler) => {
    // `answer(message)` posts, then keeps the worker busy for 1 ms, as core.worker.ts does.
    const source = `const stayAwake = (${awaitingAwake})(() => true);
      const answer = (message) => {
        postMessage(message);
        stayAwake();
      };
      onmessage = (event) => { ${handler} };`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    return { echo: new Worker(url), url };
  };
  /** A call's arguments cross as JSON text, as the app's transport sends them. @param {number} id @param {Record<string, unknown>} body */
  const request = (id, body) =>
    typeof body.op === 'string' ? { id, op: body.op, argsText: JSON.stringify(body.args) } : { id, ...body };
  Object.assign(globalThis, { __awaitingAwake: awaitingAwake, __echoSender: echoSender, __echoWorker: echoWorker, __request: request });
}

/**
 * Runs in the page: `count` round trips in sequence to a worker that only echoes, each message
 * shaped like a call and its reply like a small answer, timed as the calls are. What is left of
 * a call's round trip above this is the core worker's own doing.
 * @param {number} count
 */
async function echoRoundTrips(count) {
  const { echo, url } = /** @type {any} */ (globalThis).__echoWorker(
    `answer({ id: event.data.id, answer: '{"result":"value","tables":[],"events":[]}' });`,
  );
  const send = /** @type {any} */ (globalThis).__echoSender(echo);
  const out = [];
  try {
    for (let id = 0; id < count; id++) {
      const t = performance.now();
      await send(/** @type {any} */ (globalThis).__request(id, { op: 'getSystemConfig', args: ['bench'] }));
      out.push(performance.now() - t);
    }
  } finally {
    echo.terminate();
    URL.revokeObjectURL(url);
  }
  return out;
}

/**
 * Runs in the page: `calls` in sequence to a worker that only echoes, each sent as the bench
 * sends it to the core worker and answered with the text the core gave it (`texts`, in the
 * same order); the milliseconds of each, timed as the calls are. The text is not parsed: the
 * run in the page without a worker counts that already.
 * @param {{ calls: Call[], texts: string[] }} run
 */
async function echoSamePayloads({ calls, texts }) {
  const { echo, url } = /** @type {any} */ (globalThis).__echoWorker(`
    if (event.data.texts) self.texts = event.data.texts;
    answer({ id: event.data.id, answer: self.texts?.[event.data.id] ?? '{}' });`);
  const send = /** @type {any} */ (globalThis).__echoSender(echo);
  const out = [];
  try {
    await send({ id: -1, texts });
    // Twice: the first round warms the echo's code and the page's; the second is timed.
    for (let round = 0; round < 2; round++) {
      out.length = 0;
      for (let id = 0; id < calls.length; id++) {
        const t = performance.now();
        await send(/** @type {any} */ (globalThis).__request(id, calls[id]));
        out.push(performance.now() - t);
      }
    }
  } finally {
    echo.terminate();
    URL.revokeObjectURL(url);
  }
  return out;
}

const { coreDir, stub } = chooseCore(process.argv.slice(2));
if (stub) throw new Error('the write benchmark needs the WebAssembly build in dist/core');
if (!existsSync(join(checksDir, 'tests', 'core-worker-check.html'))) throw new Error('no check pages: run `npm run build:checks` first.');

// Served as the app is (cross-origin isolated), so calls cross through shared memory and the
// page's clock moves in microseconds. With TAVIMOR_BENCH_MESSAGES=1 the same page sends every
// call as a message instead, as a page that may not share memory does.
const messagesOnly = process.env.TAVIMOR_BENCH_MESSAGES === '1';
// How the worker watches the slot follows the machine's cores; TAVIMOR_BENCH_WATCH=busy or
// =asleep sets it (for a run confined to fewer cores, for instance).
const watch = process.env.TAVIMOR_BENCH_WATCH ?? '';
const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  // A same-origin page without the app, so its own core worker does not compete.
  await page.goto(`${server.origin}/favicon.svg`);
  const isolated = await page.evaluate(() => globalThis.crossOriginIsolated === true);
  console.log(`page clock: ${isolated ? 'cross-origin isolated (microsecond steps)' : 'not isolated (0.1 ms steps)'}`);
  console.log(`calls cross ${isolated && !messagesOnly ? 'through shared memory' : 'as messages'}` +
    `${watch && !messagesOnly ? `, the worker watching ${watch}` : ''}`);
  console.log(`write benchmark: ${WRITES} writes and ${READS} reads in sequence per size, Chromium headless, real core worker`);
  if (!nativeRunner()) console.log('native comparison: skipped (build core_workload_bench, or set TAVIMOR_WORKLOAD_BENCH)');

  for (const size of SIZES) {
    const made = salesDatabase(size, CATALOGUE_SQL);
    try {
      // The image goes where the worker reads it; any writer number a previous run left goes.
      await putDatabaseImage(page, server.origin, made.image, { clear: true });

      // The app's own transport and worker, from a check-only page that starts nothing else.
      const started = page.waitForEvent('worker');
      await page.goto(`${server.origin}/tests/core-worker-check.html${messagesOnly ? '?messages' : watch ? `?watch=${watch}` : ''}`);
      await page.evaluate(installAwaitingAwake);
      await page.evaluate(
        async ({ prefix }) => {
          const { worker, transport } = /** @type {any} */ (globalThis).__coreWorker;
          /** @type {unknown[] | null} */
          let answers = null;
          /** @param {Record<string, any>} body @returns {Promise<any>} */
          const send = async (body) => {
            if (typeof body.op !== 'string') return { value: await transport.control(body.control, body.value) };
            const answer = await transport.send({ op: body.op, args: body.args });
            // Kept for an echo to send back as text as long; written out after the timing.
            if (answers) answers.push(answer);
            return { answer };
          };
          /**
           * Round trips of `calls` in sequence, in ms; throws on a failed call. With `keepTexts`,
           * the answers are kept as `__bench.answers`, for an echo to send back as text.
           */
          const timed = async (/** @type {Array<{ op: string, args: unknown[] }>} */ calls, keepTexts = false) => {
            answers = keepTexts ? [] : null;
            Object.assign(/** @type {any} */ (globalThis).__bench, { answers });
            const out = [];
            for (const call of calls) {
              const t = performance.now();
              const reply = await send(call);
              out.push(performance.now() - t);
              if ('error' in reply.answer) throw new Error(`${call.op} failed: ${reply.answer.error}`);
            }
            return out;
          };
          Object.assign(globalThis, { __bench: { worker, send, timed } });
          await timed(prefix);
        },
        { prefix: PREFIX },
      );
      const worker = await started;
      /** @param {Array<{ op: string, args: unknown[] }>} calls @param {boolean} [keepTexts] @returns {Promise<number[]>} */
      const timed = (calls, keepTexts = false) =>
        page.evaluate(([c, keep]) => /** @type {any} */ (globalThis).__bench.timed(c, keep), /** @type {const} */ ([calls, keepTexts]));

      // Warm-up: the statement cache and the engine's pages.
      const warmUp = [
        ...Array.from({ length: 50 }, (_, i) => ({ op: 'setSystemConfig', args: ['bench', i] })),
        ...Array.from({ length: 50 }, () => ({ op: 'getSystemConfig', args: ['bench'] })),
      ];
      await timed(warmUp);

      const writeCalls = Array.from({ length: WRITES }, (_, i) => ({ op: 'setSystemConfig', args: ['bench', `value ${i}`] }));
      const insertCalls = Array.from({ length: WRITES / 2 }, (_, i) => ({ op: 'insert', args: ['customers', { first_name: `Walk-in ${i}`, phone: '0800' }] }));
      const readCalls = Array.from({ length: READS }, () => ({ op: 'getSystemConfig', args: ['bench'] }));
      const listingCalls = Array.from({ length: 100 }, () => ({ op: 'getProducts', args: [1, 50] }));
      const writes = await timed(writeCalls);
      const inserts = await timed(insertCalls);
      const reads = await timed(readCalls);
      const listings = await timed(listingCalls);
      const echoes = await page.evaluate(echoRoundTrips, READS);
      // What the worker ran before the mixed workload, run in the page too so both are as warm.
      const before = [...warmUp, ...writeCalls, ...insertCalls, ...readCalls, ...listingCalls];

      // One save at a time: a write, then an explicit save that copies the image and stores it.
      const snapshots = [];
      const stores = [];
      const saveTrips = [];
      for (let i = 0; i < SAVES; i++) {
        await page.evaluate(async () => {
          const bench = /** @type {any} */ (globalThis).__bench;
          // Lets a background save of earlier writes finish first.
          await bench.send({ control: 'hasUnpersistedWrites' });
        });
        await timed([{ op: 'setSystemConfig', args: ['bench', `saved ${i}`] }]);
        const trip = await page.evaluate(async () => {
          const bench = /** @type {any} */ (globalThis).__bench;
          const t = performance.now();
          const reply = await bench.send({ control: 'saveDatabase' });
          if (reply.value !== true) throw new Error('the explicit save failed');
          return performance.now() - t;
        });
        saveTrips.push(trip);
        const measured = await worker.evaluate(() =>
          Object.fromEntries(performance.getEntriesByType('measure').map((m) => [m.name, m.duration])),
        );
        snapshots.push(measured['tavimor:image-snapshot'] ?? NaN);
        stores.push(measured['tavimor:image-store'] ?? NaN);
      }

      // A first pass of the same kinds of calls, timed apart: the browser compiles WebAssembly
      // in two tiers, and code the earlier calls never ran (a sale line, an update) starts on
      // the baseline tier. A function moves up only once it has run a while, so on a fresh
      // browser the second pass still runs some 5% slower than the passes after it. The figures
      // below pair the pass after those, a till's steady state; the native runner runs the
      // same passes first, so both sides are as warm.
      /** A pass's calls without their kinds. @param {Array<Call & { kind: string }>} pass */
      const callsOf = (pass) => pass.map(({ op, args }) => ({ op, args }));
      const firstPass = callsOf(mixedWorkload(1));
      const morePasses = Array.from({ length: WARM_PASSES - 1 }, (_, i) => callsOf(mixedWorkload(2 + i))).flat();
      const workload = mixedWorkload();
      const calls = callsOf(workload);
      const nativeCalls = [...PREFIX, ...firstPass, ...morePasses, ...calls];
      // The native runner also runs right before the worker's passes and right after them, so
      // that the machine's speed, which drifts from minute to minute, is about the same for both
      // sides; the passes before the paired one warm the worker again after its wait. Saves
      // still due end first, so they do not run beside the native runner.
      await page.evaluate(() => /** @type {any} */ (globalThis).__bench.send({ control: 'hasUnpersistedWrites' }));
      // Also with the runner's thread waiting on another thread before each call, as long as a
      // bare echo's round trip, as the core worker's thread waits on the page between calls:
      // on this machine a thread that has just waited can run the next call slower, natively too.
      const hopUs = Math.round(quantile(echoes, 0.5) * 1000);
      const hoppedJustBefore = runNative(made.file, nativeCalls, made.dir, { hopUs });
      const nativeJustBefore = runNative(made.file, nativeCalls, made.dir);
      const firstPassTimes = await timed(firstPass);
      await timed(morePasses);
      // The cycles and the lines on 10,000 batches apart, so the processor time of the cycles
      // is read over them alone.
      const cycles = workload.filter((c) => !c.kind.includes('10,000')).length;
      const workerBefore = rendererProcessorMs(browser.profile);
      const browserTimes = await timed(calls.slice(0, cycles), true);
      const workerAfter = rendererProcessorMs(browser.profile);
      const answerTexts = await page.evaluate(() =>
        /** @type {unknown[]} */ (/** @type {any} */ (globalThis).__bench.answers).map((answer) => JSON.stringify(answer)),
      );
      browserTimes.push(...(await timed(calls.slice(cycles))));
      const nativeJustAfter = runNative(made.file, nativeCalls, made.dir);
      const hoppedJustAfter = runNative(made.file, nativeCalls, made.dir, { hopUs });
      await page.evaluate(() => /** @type {any} */ (globalThis).__bench.worker.terminate());
      // The same requests to a worker that only echoes, answered with the same answer texts:
      // what sending these payloads costs, with no core behind it.
      const echoedCycles = await page.evaluate(echoSamePayloads, { calls: calls.slice(0, cycles), texts: answerTexts });
      // The same calls on the same image in the page itself, with the same engine and clock but
      // no worker: what the worker adds beyond that is the cost of the boundary.
      await putDatabaseImage(page, server.origin, made.image, { clear: true });
      await page.evaluate(inPageSetUp, {
        coreUrl: `${server.origin}/core/tavimor-core.js`,
        prefix: [...PREFIX, { op: 'setWriterRole', args: [true] }, ...before, ...firstPass, ...morePasses],
      });
      /** @param {Call[]} some @returns {Promise<number[]>} */
      const inPage = (some) => page.evaluate((c) => /** @type {any} */ (globalThis).__inPage(c), some);
      const inPageBefore = workerBefore && rendererProcessorMs(browser.profile, workerBefore.pid);
      const inPageTimes = await inPage(calls.slice(0, cycles));
      const inPageAfter = workerBefore && rendererProcessorMs(browser.profile, workerBefore.pid);
      inPageTimes.push(...(await inPage(calls.slice(cycles))));
      // Where the paired pass's calls start in the native runner's figures.
      const FROM = PREFIX.length + firstPass.length + morePasses.length;
      const nativeTimes = runNative(made.file, nativeCalls, made.dir);
      const memoryTimes = runNative(made.file, nativeCalls, made.dir, { memory: true });
      /** @type {Array<number | null> | null} */
      let nativeProcessor = null;
      try {
        nativeProcessor = runNative(made.file, nativeCalls, made.dir, { processorTime: true });
      } catch (error) {
        console.log(`  native processor time: skipped (${String(error).split('\n')[0]})`);
      }

      console.log(`\n${made.stored} sales: ${(made.image.length / 1_048_576).toFixed(1)} MiB image`);
      console.log(`  write round trip (setSystemConfig): ${spread(writes)}`);
      console.log(`  write round trip (generic insert):  ${spread(inserts)}`);
      console.log(`  read round trip (getSystemConfig):  ${spread(reads)}`);
      console.log(`  read round trip (getProducts, 50):  ${spread(listings)}`);
      console.log(`  round trip to a worker that only echoes (the floor of a call sent as a message): ${spread(echoes)}`);
      console.log(`  one save, off the answer path: copy out of the core ${spread(snapshots)}`);
      console.log(`                                 store in IndexedDB ${spread(stores)}`);
      console.log(`                                 explicit save round trip ${spread(saveTrips)}`);
      const kinds = [...new Set(workload.map((c) => c.kind))];
      /** @type {number[]} */
      const ratios = [];
      for (const kind of kinds) {
        const at = workload.map((c, i) => (c.kind === kind ? i : -1)).filter((i) => i >= 0);
        const inWorker = at.map((i) => /** @type {number} */ (browserTimes[i]));
        const inPage = at.map((i) => /** @type {number} */ (inPageTimes[i]));
        let line = `  mixed ${kind.padEnd(36)} worker p50 ${ms(quantile(inWorker, 0.5))}`;
        line += `, in the page without a worker: trimmed mean ${ms(trimmedMean(inPage))}, boundary ${ms(trimmedMean(inWorker) - trimmedMean(inPage))}`;
        if (nativeTimes) {
          const native = at.map((i) => nativeTimes[FROM + i]).filter((v) => typeof v === 'number');
          const ratio = quantile(inWorker, 0.5) / quantile(/** @type {number[]} */ (native), 0.5);
          line += `, native p50 ${ms(quantile(/** @type {number[]} */ (native), 0.5))}, ratio ${ratio.toFixed(2)}×`;
          if (memoryTimes) {
            const inMemory = /** @type {number[]} */ (at.map((i) => memoryTimes[FROM + i]).filter((v) => typeof v === 'number'));
            line += ` (native in memory p50 ${ms(quantile(inMemory, 0.5))})`;
          }
          line += `; trimmed means ${ms(trimmedMean(inWorker))} / ${ms(trimmedMean(/** @type {number[]} */ (native)))}` +
            ` = ${(trimmedMean(inWorker) / trimmedMean(/** @type {number[]} */ (native))).toFixed(2)}×`;
          if (!kind.includes('10,000')) ratios.push(ratio);
        }
        console.log(line);
      }
      if (nativeTimes) {
        /** Per-call ratios of a pass's cycles; `from`: where the pass starts natively. @param {Array<number | undefined>} times @param {number} from */
        const perCallRatios = (times, from) =>
          workload
            .map((c, i) => ({ c, w: times[i], n: nativeTimes[from + i] }))
            .filter(({ c, n }) => !c.kind.includes('10,000') && typeof n === 'number' && n > 0)
            .map(({ w, n }) => /** @type {number} */ (w) / /** @type {number} */ (n));
        const perCall = perCallRatios(browserTimes, FROM);
        console.log(`  mixed workload, worker against native: median of per-call ratios ${quantile(perCall, 0.5).toFixed(2)}×, ` +
          `median of per-kind ratios ${quantile(ratios, 0.5).toFixed(2)}×` +
          ` (first pass: ${quantile(perCallRatios(firstPassTimes, PREFIX.length), 0.5).toFixed(2)}×)`);
      }
      if (nativeJustBefore && nativeJustAfter && hoppedJustBefore && hoppedJustAfter) {
        /** Two runs' per-call mean over the paired pass; null where either failed. @param {Array<number | null>} one @param {Array<number | null>} other */
        const meanOf = (one, other) =>
          workload.map((_, i) => {
            const [a, b] = [one[FROM + i], other[FROM + i]];
            return typeof a === 'number' && typeof b === 'number' ? (a + b) / 2 : null;
          });
        const nativeMean = meanOf(nativeJustBefore, nativeJustAfter);
        const hoppedMean = meanOf(hoppedJustBefore, hoppedJustAfter);
        /** The paired pass's calls in a native run. @param {Array<number | null>} run */
        const pass = (run) => workload.map((_, i) => run[FROM + i] ?? null);
        /** Median of the cycles' per-call ratios against `native`. @param {Array<number | null>} native */
        const medianRatio = (native) =>
          quantile(
            workload
              .map((c, i) => ({ c, w: browserTimes[i], n: native[i] }))
              .filter(({ c, n }) => !c.kind.includes('10,000') && typeof n === 'number' && n > 0)
              .map(({ w, n }) => /** @type {number} */ (w) / /** @type {number} */ (n)),
            0.5,
          ).toFixed(2);
        console.log(`  paired with native runs right before and right after the worker's passes: median of per-call ratios ` +
          `${medianRatio(pass(nativeJustBefore))}× against the run before, ${medianRatio(pass(nativeJustAfter))}× against the run after, ` +
          `${medianRatio(nativeMean)}× against their per-call mean`);
        for (const kind of kinds) {
          const at = workload.map((c, i) => (c.kind === kind ? i : -1)).filter((i) => i >= 0);
          /** @param {Array<number | null>} run */
          const p50 = (run) => quantile(/** @type {number[]} */ (at.map((i) => run[i]).filter((v) => typeof v === 'number')), 0.5);
          const inWorker = quantile(at.map((i) => /** @type {number} */ (browserTimes[i])), 0.5);
          console.log(`    ${kind.padEnd(36)} native p50 before ${ms(p50(pass(nativeJustBefore)))}, after ${ms(p50(pass(nativeJustAfter)))}, ` +
            `per-call mean ${ms(p50(nativeMean))}; worker p50 ${ms(inWorker)}, ratio ${(inWorker / p50(nativeMean)).toFixed(2)}×` +
            `; native after a ${hopUs} µs wait on another thread: per-call mean p50 ${ms(p50(hoppedMean))}`);
        }
        console.log(`  native runs with each call made after a ${hopUs} µs wait on another thread (the echo's p50), right before and after: ` +
          `median of per-call ratios ${medianRatio(hoppedMean)}× against their per-call mean`);
      }
      for (const kind of kinds.filter((k) => !k.includes('10,000'))) {
        const at = workload.map((c, i) => (c.kind === kind ? i : -1)).filter((i) => i >= 0);
        const inWorker = trimmedMean(at.map((i) => /** @type {number} */ (browserTimes[i])));
        const inPage = trimmedMean(at.map((i) => /** @type {number} */ (inPageTimes[i])));
        const echoed = at.map((i) => /** @type {number} */ (echoedCycles[i]));
        console.log(`  echo of the same requests with the same answer texts, ${kind.padEnd(20)} p50 ${ms(quantile(echoed, 0.5))}; ` +
          `trimmed means: worker ${ms(inWorker)} = echo ${ms(trimmedMean(echoed))} + in the page without a worker ${ms(inPage)}` +
          ` + the rest ${ms(inWorker - trimmedMean(echoed) - inPage)}`);
      }
      if (workerBefore && workerAfter && inPageBefore && inPageAfter) {
        const perCall = (/** @type {number} */ total) => ms(total / cycles);
        const workerMs = workerAfter.page - workerBefore.page + workerAfter.worker - workerBefore.worker;
        const inPageMs = inPageAfter.page - inPageBefore.page;
        let line = `  mixed cycles (${cycles} calls), processor time per call: worker ${perCall(workerMs)}` +
          ` (page thread ${perCall(workerAfter.page - workerBefore.page)}, core worker thread ${perCall(workerAfter.worker - workerBefore.worker)})` +
          `, in the page without a worker ${perCall(inPageMs)}`;
        const nativeMs = nativeProcessor
          ?.slice(FROM, FROM + cycles)
          .reduce((/** @type {number} */ sum, v) => sum + (v ?? 0), 0);
        if (nativeMs) line += `, native ${perCall(nativeMs)}, ratio ${(workerMs / nativeMs).toFixed(2)}×`;
        console.log(line);
      }
    } finally {
      rmSync(made.dir, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  await server.close();
}
