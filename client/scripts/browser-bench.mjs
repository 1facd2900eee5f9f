// @ts-check
// Figures of the built core worker in headless Chromium: round trips page → worker → core of
// `getSystemConfig`, and the open plus migration pass of an up-to-date database holding
// 50,000 sales (made natively with tavimor-cli, see harness.mjs). Prints figures; asserts nothing about speed.
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import {
  chooseCore,
  distDir,
  hasNativeCli,
  launchChromium,
  putDatabaseImage,
  salesDatabase,
  startStaticServer,
} from './harness.mjs';

const SALES = 50_000;
const OPEN_ROUNDS = 5;
const OPEN_ARGS = [{ legacyClearedFlag: 'true' }];

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

const argv = process.argv.slice(2);
const countArg = argv.find((a) => /^\d+$/.test(a));
const rounds = countArg ? Number(countArg) : 2000;
const { coreDir, stub } = chooseCore(argv);
const workerFile = readdirSync(join(distDir, 'assets')).find((f) => /^core\.worker-.*\.js$/.test(f));
if (!workerFile) throw new Error('dist/assets has no core worker: run `npm run build` first.');

const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  // A same-origin page without the app, so its own core worker does not compete.
  await page.goto(`${server.origin}/favicon.svg`);
  const figures = await page.evaluate(
    async ({ url, rounds }) => {
      const worker = new Worker(url, { type: 'module' });
      let nextId = 1;
      /** @type {Map<number, (answer: any) => void>} */
      const waiting = new Map();
      worker.onmessage = (event) => {
        const reply = event.data;
        // The worker sends the core's answer as JSON text, read here as the page reads it.
        waiting.get(reply.id)?.(JSON.parse(reply.answer));
        waiting.delete(reply.id);
      };
      /** @returns {Promise<any>} */
      const call = (/** @type {string} */ op, /** @type {unknown[]} */ args) =>
        new Promise((resolveCall) => {
          const id = nextId++;
          waiting.set(id, resolveCall);
          worker.postMessage({ id, op, argsText: JSON.stringify(args) });
        });

      // The first call loads the module and opens the database.
      const openStart = performance.now();
      const first = await call('getSystemConfig', ['demo']);
      const openMs = performance.now() - openStart;
      if ('error' in first) throw new Error(`core failed: ${first.error}`);
      for (let i = 0; i < 200; i++) await call('getSystemConfig', ['demo']);

      const latencies = new Float64Array(rounds);
      const start = performance.now();
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        await call('getSystemConfig', ['demo']);
        latencies[i] = performance.now() - t;
      }
      const sequentialMs = performance.now() - start;

      const pipelinedStart = performance.now();
      await Promise.all(Array.from({ length: rounds }, () => call('getSystemConfig', ['demo'])));
      const pipelinedMs = performance.now() - pipelinedStart;
      worker.terminate();

      const sorted = Array.from(latencies).sort((a, b) => a - b);
      const at = (/** @type {number} */ q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
      return {
        openMs,
        perSecond: rounds / (sequentialMs / 1000),
        mean: sorted.reduce((s, v) => s + v, 0) / sorted.length,
        p50: at(0.5),
        p95: at(0.95),
        pipelinedPerSecond: rounds / (pipelinedMs / 1000),
      };
    },
    { url: `/assets/${workerFile}`, rounds },
  );
  const ms = (/** @type {number} */ v) => `${v.toFixed(3)} ms`;
  console.log(`core: ${stub ? 'JavaScript stand-in (no WebAssembly build in dist/core)' : 'WebAssembly build'}`);
  console.log(`first call (load + open): ${ms(figures.openMs)}`);
  console.log(`getSystemConfig round trips: ${rounds}`);
  console.log(`sequential: ${figures.perSecond.toFixed(0)} calls/s, mean ${ms(figures.mean)}, p50 ${ms(figures.p50)}, p95 ${ms(figures.p95)}`);
  console.log(`pipelined (${rounds} in flight): ${figures.pipelinedPerSecond.toFixed(0)} calls/s`);

  if (!hasNativeCli()) {
    console.log(`open + migrate with ${SALES} sales: skipped (no tavimor-cli: build it, or set TAVIMOR_CLI)`);
  } else if (stub) {
    console.log(`open + migrate with ${SALES} sales: skipped (needs the WebAssembly build)`);
  } else {
    const made = salesDatabase(SALES);
    try {
      // The image goes where the worker reads it.
      await putDatabaseImage(page, server.origin, made.image);

      /** @type {Array<{ load: number, read: number, openMigrate: number, image: number, migrate: number, firstCall: number }>} */
      const opens = [];
      for (let round = 0; round < OPEN_ROUNDS; round++) {
        const started = page.waitForEvent('worker');
        const firstCall = await page.evaluate(
          async ({ url, args }) => {
            const worker = new Worker(url, { type: 'module' });
            /** @type {any} */ (globalThis).__benchWorker = worker;
            const t = performance.now();
            const answer = await new Promise((resolveCall) => {
              worker.onmessage = (event) => resolveCall(JSON.parse(event.data.answer));
              worker.postMessage({ id: 1, op: 'initDatabase', argsText: JSON.stringify(args) });
            });
            if ('error' in answer) throw new Error(`initDatabase failed: ${answer.error}`);
            if (answer.tables.length > 0) throw new Error(`the open changed tables: ${answer.tables.join(', ')}`);
            return performance.now() - t;
          },
          { url: `/assets/${workerFile}`, args: OPEN_ARGS },
        );
        const worker = await started;
        /** @type {Record<string, number>} */
        const marks = await worker.evaluate(() =>
          Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])),
        );
        await page.evaluate(() => /** @type {any} */ (globalThis).__benchWorker.terminate());
        const at = (/** @type {string} */ name) => {
          const value = marks[name];
          if (value === undefined) throw new Error(`the worker set no mark ${name}`);
          return value;
        };
        opens.push({
          load: at('tavimor:core-loaded'),
          read: at('tavimor:image-read') - at('tavimor:core-loaded'),
          openMigrate: at('tavimor:database-migrated') - at('tavimor:image-read'),
          image: at('tavimor:image-opened') - at('tavimor:image-read'),
          migrate: at('tavimor:database-migrated') - at('tavimor:image-opened'),
          firstCall,
        });
      }
      const summary = (/** @type {'load' | 'read' | 'openMigrate' | 'image' | 'migrate' | 'firstCall'} */ key) => {
        const values = opens.map((o) => o[key]);
        return `median ${ms(median(values))}, min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))}`;
      };
      console.log(`database with ${made.stored} sales: ${(made.image.length / 1_048_576).toFixed(1)} MiB image, ${OPEN_ROUNDS} opens in fresh workers`);
      console.log(`  open + migrate: ${summary('openMigrate')}`);
      console.log(`    of which the image into the core: ${summary('image')}`);
      console.log(`    of which the schema and the migration pass: ${summary('migrate')}`);
      console.log(`  IndexedDB read of the image: ${summary('read')}`);
      console.log(`  worker start + core load: ${summary('load')}`);
      console.log(`  first call initDatabase, page to answer: ${summary('firstCall')}`);
    } finally {
      rmSync(made.dir, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  await server.close();
}
