// @ts-check
// Prints how long searchProducts takes per key stroke over 100,000 products: p50 and p95 of a
// typed sequence with literal terms and misspelt ones that fall back to edit distance, with
// the per-list index built apart (goal: p95 <= 20 ms). Builds lib/search with Vite first.
//   node scripts/search-bench.mjs [--products=N] [--rounds=N]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';
import { clientDir } from './harness.mjs';

const option = (/** @type {string} */ name, /** @type {number} */ fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const productCount = option('products', 100_000);
const rounds = option('rounds', 5);

const out = mkdtempSync(join(tmpdir(), 'tavimor-search-bench-'));
try {
  await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      outDir: out,
      lib: { entry: join(clientDir, 'lib', 'search', 'index.ts'), formats: ['es'], fileName: 'search' },
    },
  });
  const { searchProducts } = await import(pathToFileURL(join(out, 'search.js')).href);

  const stems = ['paracetamol', 'amoxicillin', 'ibuprofen', 'metformin', 'ciprofloxacin', 'artemether', 'vitamin', 'omeprazole',
    'lisinopril', 'diclofenac', 'cetirizine', 'loratadine', 'azithromycin', 'doxycycline', 'salbutamol', 'prednisolone'];
  const forms = ['tablets', 'syrup', 'capsules', 'suspension', 'injection', 'cream'];
  let seed = 17;
  const random = (/** @type {number} */ n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const products = Array.from({ length: productCount }, (_, i) => {
    const stem = stems[random(stems.length)];
    return {
      id: `p${i}`,
      name: `${stem}${random(3) === 0 ? '-' : ' '}${random(1000)}mg ${forms[random(forms.length)]} ${i}`,
      generic_name: random(4) === 0 ? null : stem,
      barcode: String(6_000_000_000_000 + i),
    };
  });

  const typed = (/** @type {string} */ word) => Array.from({ length: word.length }, (_, i) => word.slice(0, i + 1));
  const sequence = [...typed('paracetamol 5'), ...typed('amoxcilin'), ...typed('co-amox'), ...typed('ibuprofn'), ...typed('6000000004')];

  const startIndex = performance.now();
  searchProducts('x', products);
  const indexMs = performance.now() - startIndex;

  /** @type {number[]} */
  const times = [];
  // The process's own CPU time too: on a loaded machine the wall clock also counts the waits
  // for a core, which are not the search's.
  /** @type {number[]} */
  const cpuTimes = [];
  let fallbacks = 0;
  for (let round = 0; round < rounds; round++) {
    for (const term of sequence) {
      const start = performance.now();
      const cpuStart = process.cpuUsage();
      const result = searchProducts(term, products);
      const cpu = process.cpuUsage(cpuStart);
      times.push(performance.now() - start);
      cpuTimes.push((cpu.user + cpu.system) / 1000);
      if (round === 0 && result.isFuzzyFallback) fallbacks++;
    }
  }
  times.sort((a, b) => a - b);
  cpuTimes.sort((a, b) => a - b);
  const at = (/** @type {number} */ p, list = times) => list[Math.min(list.length - 1, Math.floor((p / 100) * list.length))];
  console.log(`${productCount} products, ${sequence.length} key strokes x ${rounds} rounds (${fallbacks} fallback terms per round)`);
  console.log(`index build (first search of a new list): ${indexMs.toFixed(1)} ms`);
  console.log(`per key stroke: p50 ${at(50).toFixed(2)} ms, p95 ${at(95).toFixed(2)} ms, worst ${times[times.length - 1].toFixed(2)} ms (goal p95 <= 20 ms)`);
  console.log(`per key stroke, CPU time of the process: p50 ${at(50, cpuTimes).toFixed(2)} ms, p95 ${at(95, cpuTimes).toFixed(2)} ms`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
