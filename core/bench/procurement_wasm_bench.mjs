// @ts-check
// Prints how long receiving a 100-line order (10 lines settling owed sales) takes in the
// WebAssembly core (the build the browser's worker runs, loaded in Node, in-memory database),
// median of 5 orders, wall and processor time. The native figure comes from
// core_procurement_bench; their ratio is the WebAssembly cost. Asserts nothing.
// Usage: node core/bench/procurement_wasm_bench.mjs [client/public/core]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const coreDir = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'client', 'public', 'core'));
const STORE = 'store-bench';

/** @param {any} module @param {string} op @param {unknown[]} args */
function call(module, op, args) {
  const answer = JSON.parse(module.ccall('tavimor_call', 'string', ['string'], [JSON.stringify({ op, args })]));
  if (answer.error) throw new Error(`${op}: ${answer.error}`);
  return answer.result;
}

const global = /** @type {any} */ (globalThis);
global.window ??= globalThis;
const factory = (await import(pathToFileURL(join(coreDir, 'tavimor-core.js')).href)).default;
const module = await factory({ wasmBinary: readFileSync(join(coreDir, 'tavimor-core.wasm')) });
module.ccall('tavimor_open', 'string', ['number', 'number'], [0, 0]);
call(module, 'initDatabase', []);
call(module, 'setActiveStoreId', [STORE]);
call(module, 'setCurrentUser', ['bench-user']);

const walls = [];
const cpus = [];
let sale = 0;
for (let round = 0; round < 5; round++) {
  const lines = [];
  for (let i = 0; i < 100; i++) {
    const product = `r${round}-${i}`;
    call(module, 'insert', ['products', { id: product, name: product, selling_price: 100, units_per_bulk: 12 }]);
    if (i < 10) {
      // Sold before any stock arrived: its owed units wait for this delivery.
      call(module, 'insert', ['stock_batches', { id: `empty-${product}`, product_id: product, quantity: 0 }]);
      sale += 1;
      call(module, 'recordSaleItemStock', [{ saleId: `sale-${sale}`, productId: product, quantity: 5, unitPrice: 100,
        listPrice: 100, costPrice: 40, subtotal: 500, cashierId: 'bench-user', correlationId: `c${sale}`,
        recordShortfallAsOwed: true }]);
    }
    lines.push({ product_id: product, bulk_quantity: 2, unit_cost: 120, units_per_bulk: 12 });
  }
  const order = call(module, 'createPurchaseOrder', [null, 'bench', lines]);
  const started = performance.now();
  const cpuStarted = process.cpuUsage();
  call(module, 'receivePurchaseOrder', [order]);
  walls.push(performance.now() - started);
  const used = process.cpuUsage(cpuStarted);
  cpus.push((used.user + used.system) / 1000);
}
/** @param {number[]} values */
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(
  `receivePurchaseOrder WebAssembly, 100 lines (10 settling owed sales): median ${median(walls).toFixed(1)} ms wall, ` +
    `${median(cpus).toFixed(1)} ms processor, of 5`,
);
