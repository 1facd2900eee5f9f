// @ts-check
// Prints how long searchProducts takes per key stroke over 100,000 products: p50 and p95 of a
// typed sequence with literal terms and misspelt ones that fall back to edit distance, with
// the per-list index built apart (goal: p95 <= 20 ms). Builds lib/search with Vite first.
//   node scripts/search-bench.mjs [--products=N] [--rounds=N]
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';
import { clientDir } from './harness.mjs';

const option = (/** @type {string} */ name, /** @type {number} */ fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const productCount = option('products', 100_000);
const rounds = option('rounds', 5);

// A 32-bit generator in integer arithmetic: a linear congruential step on doubles loses its low
// bits past 2^53 and falls into a short cycle, which once gave most products the same name.
function seededRandom(/** @type {number} */ seed) {
  let state = seed >>> 0;
  return (/** @type {number} */ n) => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % n);
  };
}

/**
 * A pharmacy catalogue of `count` distinct names: a brand, a generic drawn from 800 with a
 * long-tailed share (the commonest, paracetamol, in about 3% of products, as in a real store),
 * a strength, a form and a pack size, and an EAN-13 barcode. About one product in four has no generic recorded.
 */
function benchCatalogue(/** @type {number} */ count) {
  const random = seededRandom(17);
  const common = ['paracetamol', 'amoxicillin', 'ibuprofen', 'metformin', 'ciprofloxacin', 'artemether', 'vitamin c', 'omeprazole',
    'lisinopril', 'diclofenac', 'cetirizine', 'loratadine', 'azithromycin', 'doxycycline', 'salbutamol', 'prednisolone',
    'co-amoxiclav', 'amlodipine', 'folic acid', 'ferrous sulphate'];
  const onsets = ['b', 'c', 'd', 'f', 'g', 'l', 'm', 'n', 'p', 'r', 's', 't', 'v', 'z', 'br', 'cl', 'fl', 'pr', 'tr', 'x'];
  const vowels = ['a', 'e', 'i', 'o', 'u', 'y'];
  const endings = ['ol', 'ine', 'ide', 'ate', 'in', 'ex', 'one', 'am', 'il', 'ax'];
  const word = (/** @type {number} */ syllables) => {
    let text = '';
    for (let s = 0; s < syllables; s++) text += onsets[random(onsets.length)] + vowels[random(vowels.length)];
    return text + endings[random(endings.length)];
  };
  const generics = [...common];
  while (generics.length < 800) {
    const next = word(2 + random(2));
    if (!generics.includes(next)) generics.push(next);
  }
  // Share of the generic of rank k proportional to 1 / (k + 1)^0.6.
  const weights = generics.map((_, k) => 1 / (k + 1) ** 0.6);
  const total = weights.reduce((a, b) => a + b, 0);
  /** @type {number[]} */
  const cumulative = [];
  let sum = 0;
  for (const w of weights) cumulative.push((sum += w / total));
  const pickGeneric = () => {
    const x = random(1_000_000) / 1_000_000;
    let lo = 0;
    let hi = cumulative.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return generics[lo];
  };
  const brands = Array.from({ length: 6000 }, () => {
    const brand = word(1 + random(2));
    return brand[0].toUpperCase() + brand.slice(1);
  });
  const strengths = ['5mg', '10mg', '20mg', '25mg', '50mg', '100mg', '125mg', '250mg', '400mg', '500mg', '625mg', '1g', '5ml', '2%'];
  const forms = [['tablets', 40], ['capsules', 20], ['syrup', 10], ['suspension', 8], ['injection', 6], ['cream', 6], ['drops', 5], ['ointment', 5]];
  const formTotal = forms.reduce((a, [, w]) => a + Number(w), 0);
  const pickForm = () => {
    let x = random(formTotal);
    for (const [form, w] of forms) if ((x -= Number(w)) < 0) return String(form);
    return 'tablets';
  };
  const packs = ['x10', 'x14', 'x20', 'x28', 'x30', 'x100', '60ml', '100ml', '200ml', '15g', '30g'];
  // EAN-13 codes: a few country prefixes, 300 makers of four digits, then the maker's item number.
  const countries = ['615', '615', '615', '616', '600', '890', '500', '400'];
  const makers = Array.from({ length: 300 }, () => `${countries[random(countries.length)]}${String(random(10_000)).padStart(4, '0')}`);
  const madeBy = new Map();
  const barcode = () => {
    const maker = makers[random(makers.length)];
    const item = (madeBy.get(maker) ?? 0) + 1;
    madeBy.set(maker, item);
    const body = `${maker}${String(item).padStart(5, '0')}`;
    const sum = [...body].reduce((a, digit, i) => a + Number(digit) * (i % 2 === 0 ? 1 : 3), 0);
    return body + String((10 - (sum % 10)) % 10);
  };
  const seen = new Set();
  const products = [];
  while (products.length < count) {
    const generic = pickGeneric();
    const name = `${brands[random(brands.length)]} ${generic} ${strengths[random(strengths.length)]} ${pickForm()} ${packs[random(packs.length)]}`;
    if (seen.has(name)) continue;
    seen.add(name);
    products.push({ id: `p${products.length}`, name, generic_name: random(4) === 0 ? null : generic, barcode: barcode() });
  }
  return products;
}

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

  const products = benchCatalogue(productCount);
  const holding = (/** @type {string} */ w) => products.filter((p) => `${p.name} ${p.generic_name ?? ''}`.toLowerCase().includes(w)).length;
  console.log(`catalogue: ${new Set(products.map((p) => p.name)).size} distinct names; holding "paracetamol" ${holding('paracetamol')}, "tablets" ${holding('tablets')}, "amox" ${holding('amox')}`);
  const typed = (/** @type {string} */ word) => Array.from({ length: word.length }, (_, i) => word.slice(0, i + 1));
  const sequence = [...typed('paracetamol 5'), ...typed('amoxcilin'), ...typed('co-amox'), ...typed('ibuprofn'), ...typed(products[4].barcode)];

  const startIndex = performance.now();
  const indexCpuStart = process.cpuUsage();
  searchProducts('x', products);
  const indexMs = performance.now() - startIndex;
  const indexCpu = process.cpuUsage(indexCpuStart);

  /** @type {number[]} */
  const times = [];
  // The process's own CPU time too: on a loaded machine the wall clock also counts the waits
  // for a core, which are not the search's.
  /** @type {number[]} */
  const cpuTimes = [];
  let fallbacks = 0;
  /** @type {Map<string, number[]>} */
  const perTerm = new Map();
  for (let round = 0; round < rounds; round++) {
    for (const term of sequence) {
      const start = performance.now();
      const cpuStart = process.cpuUsage();
      const result = searchProducts(term, products);
      const cpu = process.cpuUsage(cpuStart);
      const elapsed = performance.now() - start;
      times.push(elapsed);
      perTerm.set(term, [...(perTerm.get(term) ?? []), (cpu.user + cpu.system) / 1000]);
      cpuTimes.push((cpu.user + cpu.system) / 1000);
      if (round === 0 && result.isFuzzyFallback) fallbacks++;
    }
  }
  times.sort((a, b) => a - b);
  cpuTimes.sort((a, b) => a - b);
  const at = (/** @type {number} */ p, list = times) => list[Math.min(list.length - 1, Math.floor((p / 100) * list.length))];
  console.log(`${productCount} products, ${sequence.length} key strokes x ${rounds} rounds (${fallbacks} fallback terms per round)`);
  console.log(`index build (first search of a new list): ${indexMs.toFixed(1)} ms (CPU time ${((indexCpu.user + indexCpu.system) / 1000).toFixed(1)} ms)`);
  console.log(`per key stroke: p50 ${at(50).toFixed(2)} ms, p95 ${at(95).toFixed(2)} ms, worst ${times[times.length - 1].toFixed(2)} ms (goal p95 <= 20 ms)`);
  const medianOf = (/** @type {number[]} */ list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;
  const slowest = [...perTerm].map(([term, list]) => /** @type {[string, number]} */ ([term, medianOf(list)])).sort((a, b) => b[1] - a[1]).slice(0, 5);
  console.log(`slowest key strokes (median CPU time): ${slowest.map(([term, ms]) => `"${term}" ${ms.toFixed(1)} ms`).join(', ')}`);
  console.log(`per key stroke, CPU time of the process: p50 ${at(50, cpuTimes).toFixed(2)} ms, p95 ${at(95, cpuTimes).toFixed(2)} ms`);
  // Wall figures of a loaded machine mean little without its load.
  console.log(`load average: ${loadavg().map((load) => load.toFixed(2)).join(', ')}`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
