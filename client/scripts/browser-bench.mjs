// @ts-check
// Round trips page → worker → core of `getSystemConfig` in headless Chromium, through the
// built core worker. Prints figures; asserts nothing about speed.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { chooseCore, distDir, launchChromium, startStaticServer } from './harness.mjs';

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
        waiting.get(reply.id)?.(reply.answer);
        waiting.delete(reply.id);
      };
      /** @returns {Promise<any>} */
      const call = (/** @type {string} */ op, /** @type {unknown[]} */ args) =>
        new Promise((resolveCall) => {
          const id = nextId++;
          waiting.set(id, resolveCall);
          worker.postMessage({ id, op, args });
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
} finally {
  await browser.close();
  await server.close();
}
