// @ts-check
// Prints how long a barcode lookup and the cross-sell suggestions take over 100,000 products
// in the page: p50 and p95 per scan and per cart change, with the per-list keys built apart
// (goal: p95 <= 5 ms each). Builds lib/search with Vite first.
//   node scripts/scan-bench.mjs [--products=N] [--rounds=N]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';
import { clientDir } from './harness.mjs';

const option = (/** @type {string} */ name, /** @type {number} */ fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const productCount = option('products', 100_000);
const rounds = option('rounds', 200);

const out = mkdtempSync(join(tmpdir(), 'tavimor-scan-bench-'));
try {
  await build({
    configFile: false,
    logLevel: 'silent',
    build: { outDir: out, lib: { entry: join(clientDir, 'lib', 'search', 'index.ts'), formats: ['es'], fileName: 'search' } },
  });
  const { findProductByBarcode, getCrossSellSuggestions } = await import(pathToFileURL(join(out, 'search.js')).href);

  const categories = ['Antibiotics', 'Analgesics', 'Antimalarials', 'Vitamins', 'Cosmetics', 'Beverages', 'Stationery', 'Oral Care',
    'Hair Care', 'Household', 'Snacks', 'Baby Products', 'Dermatologicals', 'Antacids', 'Cough & Cold', 'Cardiovascular'];
  let seed = 29;
  const random = (/** @type {number} */ n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const products = Array.from({ length: productCount }, (_, i) => ({
    id: `p${i}`,
    name: `Product ${i} ${random(1000)}mg`,
    category_name: categories[random(categories.length)],
    stock: random(5) === 0 ? 0 : 1 + random(50),
    barcode: String(6_000_000_000_000 + i),
    batch_number: random(3) === 0 ? `B${i}-1, B${i}-2` : `B${i}`,
  }));

  const time = (/** @type {() => void} */ run) => {
    const start = performance.now();
    run();
    return performance.now() - start;
  };
  const report = (/** @type {string} */ what, /** @type {number[]} */ times) => {
    times.sort((a, b) => a - b);
    const at = (/** @type {number} */ p) => times[Math.min(times.length - 1, Math.floor((p / 100) * times.length))];
    console.log(`${what}: p50 ${at(50).toFixed(3)} ms, p95 ${at(95).toFixed(3)} ms, worst ${times[times.length - 1].toFixed(3)} ms (goal p95 <= 5 ms)`);
  };

  const firstLookup = time(() => findProductByBarcode('x', products));
  const firstSuggestion = time(() => getCrossSellSuggestions([{ id: 'x', name: 'x', category_name: 'x' }], products));
  console.log(`${productCount} products, ${rounds} rounds; keys built once per list: lookup ${firstLookup.toFixed(1)} ms, suggestions ${firstSuggestion.toFixed(1)} ms`);

  const lookups = [];
  for (let round = 0; round < rounds; round++) {
    const i = random(productCount);
    const text = round % 4 === 0 ? `missing-${round}` : round % 4 === 1 ? `B${i}` : String(6_000_000_000_000 + i);
    lookups.push(time(() => findProductByBarcode(text, products)));
  }
  report('barcode lookup', lookups);

  // Carts of 1 to 10 lines, some of whose categories no rule reads (the fallback walks the list).
  const suggestions = [];
  for (let round = 0; round < rounds; round++) {
    const cart = Array.from({ length: 1 + (round % 10) }, () => {
      const product = products[random(productCount)];
      return { id: product.id, product_id: product.id, name: product.name, category_name: round % 3 === 0 ? 'Hair Care' : product.category_name };
    });
    suggestions.push(time(() => getCrossSellSuggestions(cart, products)));
  }
  report('suggestions per cart change', suggestions);
} finally {
  rmSync(out, { recursive: true, force: true });
}
