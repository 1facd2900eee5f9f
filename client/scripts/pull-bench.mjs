// @ts-check
// Prints how fast pulled pages land in the WebAssembly core (the build the browser's worker
// runs, loaded in Node): 500-row pages of products, batches and movements, one applyPullPage
// each, into a store of 100,000 rows with 1,000 queued local changes. The store is seeded by
// the sqlite3 tool on the core's own image. Asserts nothing. Usage: node scripts/pull-bench.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const coreDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'core');
const STORE = 'store-bench';
const PAGES = 20;

// The seed the native benchmark uses too: a store of 100,000 rows and 1,000 queued changes.
const SEED = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'core', 'bench', 'pull_bench_seed.sql'), 'utf8');

/** @param {number} page @param {number} row */
const stamp = (page, row) =>
  `2026-12-01T${String(Math.floor(page / 60) % 24).padStart(2, '0')}:${String(page % 60).padStart(2, '0')}:${String(
    Math.floor(row / 1000) % 60,
  ).padStart(2, '0')}.${String(row % 1000).padStart(3, '0')}Z`;

let seed = 7;
const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648);

/** 200 products (half existing), 150 new batches and a movement into each. @param {number} page */
function pageOf(page) {
  const products = [];
  const batches = [];
  const movements = [];
  for (let i = 0; i < 200; i++) {
    const id = i % 2 === 0 ? `p${random() % 40000}` : `np${page}-${i}`;
    products.push({ id, name: `Pulled ${id}`, selling_price: 120, store_id: STORE, updated_at: stamp(page, i), _version: 3, _deleted: false });
  }
  for (let i = 0; i < 150; i++) {
    const batch = `nb${page}-${i}`;
    const product = `p${random() % 40000}`;
    batches.push({ id: batch, product_id: product, batch_number: batch, quantity: 9, cost_price: 40, is_active: 1, store_id: STORE,
      updated_at: stamp(page, i), _version: 1, _deleted: 0 });
    movements.push({ id: `nm${page}-${i}`, stock_batch_id: batch, product_id: product, movement_type: 'purchase', quantity: 9,
      store_id: STORE, updated_at: stamp(page, i), _version: 1, _deleted: 0 });
  }
  const more = page + 1 < PAGES;
  return { changes: { products, stock_batches: batches, stock_movements: movements }, server_timestamp: '2026-12-02T00:00:00.000Z',
    has_more: { products: more, stock_batches: more, stock_movements: more } };
}

/** @param {any} module @param {string} op @param {unknown[]} args */
function call(module, op, args) {
  const answer = JSON.parse(module.ccall('tavimor_call', 'string', ['string'], [JSON.stringify({ op, args })]));
  if (answer.error) throw new Error(`${op}: ${answer.error}`);
  return answer.result;
}

/** @param {any} module @param {Uint8Array | null} image */
function open(module, image) {
  if (!image) return module.ccall('tavimor_open', 'string', ['number', 'number'], [0, 0]);
  const pointer = module._malloc(image.length);
  module.HEAPU8.set(image, pointer);
  try {
    return module.ccall('tavimor_open', 'string', ['number', 'number'], [pointer, image.length]);
  } finally {
    module._free(pointer);
  }
}

const global = /** @type {any} */ (globalThis);
global.window ??= globalThis;
const factory = (await import(pathToFileURL(join(coreDir, 'tavimor-core.js')).href)).default;
const module = await factory({ wasmBinary: readFileSync(join(coreDir, 'tavimor-core.wasm')) });
open(module, null);
call(module, 'initDatabase', []);

const folder = mkdtempSync(join(tmpdir(), 'tavimor-pull-bench-'));
try {
  const file = join(folder, 'seed.db');
  const pointer = module.ccall('tavimor_export', 'number', [], []);
  const size = module.ccall('tavimor_export_size', 'number', [], []);
  writeFileSync(file, module.HEAPU8.slice(pointer, pointer + size));
  const seeded = spawnSync('sqlite3', ['-batch', file], { input: SEED, encoding: 'utf8' });
  if (seeded.status !== 0) throw new Error(`sqlite3: ${seeded.stderr}`);
  open(module, readFileSync(file));
} finally {
  rmSync(folder, { recursive: true, force: true });
}
call(module, 'initDatabase', []);
call(module, 'setActiveStoreId', [STORE]);

const pages = Array.from({ length: PAGES }, (_, page) => pageOf(page));
let { state } = call(module, 'beginPull', [{ id: 'bench', storeId: STORE }, {}]);
const started = performance.now();
const cpuStarted = process.cpuUsage();
for (const page of pages) state = call(module, 'applyPullPage', [state, page]).state;
const finished = call(module, 'finishPull', [state]);
const seconds = (performance.now() - started) / 1000;
// On a shared machine the wall time includes waiting for a core; the CPU time does not.
const cpuUsed = process.cpuUsage(cpuStarted);
const cpu = (cpuUsed.user + cpuUsed.system) / 1e6;
const rows = PAGES * 500;
console.log(
  `pull-apply WebAssembly: ${rows} rows in ${PAGES} pages of 500 into a store of 100,000 rows with 1,000 queued changes: ` +
    `${seconds.toFixed(3)} s wall, ${Math.round(rows / seconds)} rows/s; ${cpu.toFixed(3)} s CPU, ` +
    `${Math.round(rows / cpu)} rows/s per CPU second (target 2,000); ${finished.pulled} rows written`,
);
