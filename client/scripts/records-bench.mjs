// @ts-check
// Figures of the sales-records reads in the built core worker in headless Chromium, on the same
// store as the native benchmark (core/bench/records_bench_seed.sql: 100,000 sales, 400,000
// lines): getRecentSales of one day (500 rows) and getDailyCloseSummary of one day. The
// database is made natively with tavimor-cli and handed to the worker as its saved image.
// Prints wall-clock figures and the worker's own processor time per call; asserts nothing
// about speed.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chooseCore, clientDir, databaseImage, distDir, invokeNative, launchChromium, putDatabaseImage, sqlite, startStaticServer, workerProcessorMs } from './harness.mjs';

// The day boundaries of the seed are UTC days.
process.env.TZ = 'UTC';
const ROUNDS = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 10);
const DAY = '2026-03-25';
const { coreDir, stub } = chooseCore(process.argv.slice(2));
if (stub) throw new Error('the benchmark needs the WebAssembly build of the core in dist/core');
const workerFile = readdirSync(join(distDir, 'assets')).find((f) => /^core\.worker-.*\.js$/.test(f));
if (!workerFile) throw new Error('dist/assets has no core worker: run `npm run build` first.');

const dir = mkdtempSync(join(tmpdir(), 'tavimor-records-bench-'));
const openArgs = [{ legacyClearedFlag: 'true' }];
invokeNative(dir, [{ op: 'initDatabase', args: openArgs }]);
sqlite(join(dir, 'tavimor.db'), readFileSync(resolve(clientDir, '..', 'core', 'bench', 'records_bench_seed.sql'), 'utf8'));
const image = databaseImage(join(dir, 'tavimor.db'));

const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/favicon.svg`);
  await putDatabaseImage(page, server.origin, image);
  await page.evaluate(
    async ({ url, openArgs }) => {
      const worker = new Worker(url, { type: 'module' });
      let nextId = 1;
      /** @type {Map<number, (answer: any) => void>} */
      const waiting = new Map();
      worker.onmessage = (event) => {
        // The worker sends the core's answer as JSON text.
        waiting.get(event.data.id)?.(JSON.parse(event.data.answer));
        waiting.delete(event.data.id);
      };
      /** @returns {Promise<any>} */
      const call = (/** @type {string} */ op, /** @type {unknown[]} */ args) =>
        new Promise((resolveCall) => {
          const id = nextId++;
          waiting.set(id, resolveCall);
          worker.postMessage({ id, op, argsText: JSON.stringify(args) });
        });
      const ok = async (/** @type {string} */ op, /** @type {unknown[]} */ args) => {
        const answer = await call(op, args);
        if ('error' in answer) throw new Error(`${op} failed: ${answer.error}`);
        return answer.result;
      };
      /** @type {any} */ (globalThis).benchOk = ok;
      await ok('initDatabase', openArgs);
      await ok('setActiveStoreId', ['store-bench']);
      // The open's own save runs now, so the image copy and store stay out of the figures.
      await new Promise((saved) => {
        const id = nextId++;
        waiting.set(id, saved);
        worker.postMessage({ id, control: 'saveDatabase' });
      });
    },
    { url: `/assets/${workerFile}`, openArgs },
  );
  /** @param {string} op @param {unknown[]} args @param {string} check */
  const time = async (op, args, check) => {
    await page.evaluate(async ({ op, args, check }) => {
      const result = await /** @type {any} */ (globalThis).benchOk(op, args);
      if (check === 'rows' && result.length !== 500) throw new Error(`getRecentSales answered ${result.length} rows`);
      if (check === 'summary' && !(result.aggregatedTotals.total > 0)) throw new Error('the day has no sales');
    }, { op, args, check });
    const processorBefore = workerProcessorMs(browser.profile);
    const times = await page.evaluate(async ({ op, args, rounds }) => {
      const list = [];
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        await /** @type {any} */ (globalThis).benchOk(op, args);
        list.push(performance.now() - t);
      }
      return list.sort((a, b) => a - b);
    }, { op, args, rounds: ROUNDS });
    const processorAfter = workerProcessorMs(browser.profile);
    return {
      median: times[Math.floor(times.length / 2)] ?? 0,
      min: times[0] ?? 0,
      processor: processorBefore === null || processorAfter === null ? null : (processorAfter - processorBefore) / ROUNDS,
    };
  };
  const figures = {
    recent: await time('getRecentSales', [null, { from: DAY, to: DAY }], 'rows'),
    close: await time('getDailyCloseSummary', [DAY, true], 'summary'),
  };
  const ms = (/** @type {number} */ v) => `${v.toFixed(1)} ms`;
  const processor = (/** @type {{ processor: number | null }} */ f) => (f.processor === null ? '' : `, worker processor time ${ms(f.processor)} per call`);
  console.log(`worker, ${ROUNDS} rounds each (100,000 sales, 400,000 lines); load average ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  console.log(`getRecentSales of one day (500 rows): median ${ms(figures.recent.median)}, best ${ms(figures.recent.min)}${processor(figures.recent)} (goal 50 ms)`);
  console.log(`getDailyCloseSummary of one day (2,000 sales): median ${ms(figures.close.median)}, best ${ms(figures.close.min)}${processor(figures.close)} (goal 100 ms)`);
} catch (error) {
  console.log(`records bench failed: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
} finally {
  await browser.close().catch(() => undefined);
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
