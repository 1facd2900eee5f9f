// @ts-check
// Figures of the till (/pos) in headless Chromium over the worker core, on a store of 100,000
// products made natively and handed to the worker as its saved image: the first paint of the
// page with the product list loaded; key press to the results painted over 200 typed keys
// (p50, p95; budget p95 <= 50 ms); "Process Payment" to the receipt painted over 100 sales
// (p50, p95; budget p95 <= 300 ms); the page's heap after 500 sales, sampled every 100.
// Prints figures; asserts nothing about speed.
//   node scripts/pos-bench.mjs [--products=N] [--keys=N] [--sales=N] [--memory-sales=N]
//                              [--profile-keys=FILE] [--trace-keys=FILE] [--profile-sales=FILE] [--sale-breakdown]
// --trace-keys=FILE writes Chrome's timeline trace of the typed keys (script, style, layout
// and paint of each frame) to FILE.
// --profile-keys and --profile-sales write Chrome's CPU profile of the page over the typed keys,
// or over the timed sales, to FILE (open it in the browser's performance panel).
// --sale-breakdown splits each timed sale into the wait for the worker's answer to
// `handlePayment` and the page's own time from that answer to the painted receipt, and counts
// the other calls the page sent before the paint.
import bcrypt from 'bcryptjs';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { sendCallsAsMessages } from './core-hooks.mjs';
import { chooseCore, clientDir, launchChromium, putDatabaseImage, salesDatabase, startStaticServer } from './harness.mjs';

const option = (/** @type {string} */ name, /** @type {number} */ fallback) =>
  Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const PRODUCTS = option('products', 100_000);
const KEYS = option('keys', 200);
const SALES = option('sales', 100);
const MEMORY_SALES = option('memory-sales', 500);
const PROFILE_KEYS = process.argv.find((a) => a.startsWith('--profile-keys='))?.split('=')[1] ?? null;
const TRACE_KEYS = process.argv.find((a) => a.startsWith('--trace-keys='))?.split('=')[1] ?? null;
const PROFILE_SALES = process.argv.find((a) => a.startsWith('--profile-sales='))?.split('=')[1] ?? null;
const SALE_BREAKDOWN = process.argv.includes('--sale-breakdown');
// The machine is often shared: each figure says how busy it was.
const load = () => `(load average ${loadavg()[0]?.toFixed(1)})`;
const PIN = '2468';
const USER = { id: 'user-1', first_name: 'Bench', last_name: 'Cashier', username: 'bench', email: null, role: 'admin', store_id: null };
const NOW = '2025-01-01T00:00:00.000Z';
// The product every sale rings up, found by its barcode.
const SOLD_BARCODE = '6000000000007';

const stems = ['paracetamol', 'amoxicillin', 'ibuprofen', 'metformin', 'ciprofloxacin', 'artemether', 'vitamin', 'omeprazole',
  'lisinopril', 'diclofenac', 'cetirizine', 'loratadine', 'azithromycin', 'doxycycline', 'salbutamol', 'prednisolone'];
const categories = ['Analgesics', 'Antibiotics', 'Antimalarials', 'Vitamins', 'Antacids', 'Cough & Cold', 'Dermatologicals', 'Cardiovascular'];
const forms = ['tablets', 'syrup', 'capsules', 'suspension', 'injection', 'cream'];

/** @param {string} text */
const quote = (text) => `'${text.replace(/'/g, "''")}'`;

// Names are built in SQL from the same word lists, so the typed terms find many of them.
const seedSql = `
  UPDATE stores SET name = 'Bench Pharmacy', store_type = 'pharmacy', currency = 'NGN', vat_percentage = 7.5 WHERE id = 'store-1';
  INSERT INTO users (id, first_name, last_name, username, role, pin, is_active, created_at, updated_at)
    VALUES (${quote(USER.id)}, 'Bench', 'Cashier', 'bench', 'admin', ${quote(bcrypt.hashSync(PIN, 10))}, 1, '${NOW}', '${NOW}');
  WITH c(i, name) AS (VALUES ${categories.map((name, i) => `(${i}, ${quote(name)})`).join(', ')})
  INSERT INTO categories (id, name, store_id, created_at, updated_at) SELECT 'cat-' || i, name, 'store-1', '${NOW}', '${NOW}' FROM c;
  CREATE TEMP TABLE stems(i INTEGER, word TEXT);
  INSERT INTO stems VALUES ${stems.map((word, i) => `(${i}, ${quote(word)})`).join(', ')};
  CREATE TEMP TABLE forms(i INTEGER, word TEXT);
  INSERT INTO forms VALUES ${forms.map((word, i) => `(${i}, ${quote(word)})`).join(', ')};
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS - 1})
  INSERT INTO products (id, name, generic_name, strength, category_id, selling_price, barcode, reorder_level, store_id, created_at, updated_at)
    SELECT 'p-' || i,
           (SELECT word FROM stems WHERE stems.i = n.i % ${stems.length}) || ' ' || (100 + (n.i * 37) % 900) || 'mg '
             || (SELECT word FROM forms WHERE forms.i = (n.i / 7) % ${forms.length}) || ' ' || n.i,
           (SELECT word FROM stems WHERE stems.i = n.i % ${stems.length}),
           (100 + (n.i * 37) % 900) || 'mg',
           'cat-' || (n.i % ${categories.length}),
           100 + (n.i * 13) % 5000,
           CAST(6000000000000 + n.i AS TEXT),
           10, 'store-1', '${NOW}', '${NOW}'
      FROM n;
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS - 1})
  INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, store_id, created_at, updated_at)
    SELECT 'b-' || i, 'p-' || i, 'B' || i, '2031-06-01', CASE WHEN i = 7 THEN 1000000 ELSE 1 + i % 60 END, 50, 'store-1', '${NOW}', '${NOW}' FROM n;
`;

/** @param {number[]} values @param {number} q */
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))] ?? 0;
}
const ms = (/** @type {number} */ v) => `${v.toFixed(1)} ms`;
const mb = (/** @type {number} */ v) => `${(v / 1_048_576).toFixed(1)} MB`;

/** @typedef {{ op: string, sent: number, answered: number | null }} CoreMessage */

// Runs in the page before its scripts: notes when each call goes to the core worker and when its
// answer comes back, by the request's id.
function recordCoreMessages() {
  const scope = /** @type {any} */ (globalThis);
  /** @type {Array<{ id: number, op: string, sent: number, answered?: number }>} */
  const log = [];
  scope.__coreMessages = log;
  const Original = scope.Worker;
  scope.Worker = class extends Original {
    /** @param {any[]} args */
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (/** @type {MessageEvent} */ event) => {
        const entry = log.find((m) => m.id === event.data?.id && m.answered === undefined);
        if (entry) entry.answered = performance.now();
      });
    }
    /** @param {any} message @param {any[]} rest */
    postMessage(message, ...rest) {
      if (message && typeof message.op === 'string') log.push({ id: message.id, op: message.op, sent: performance.now() });
      return super.postMessage(message, ...rest);
    }
  };
}

/** @param {number[]} times @param {CoreMessage[][]} breakdowns */
function printBreakdown(times, breakdowns) {
  /** @type {number[]} */
  const worker = [];
  /** @type {number[]} */
  const page = [];
  /** @type {Map<string, number>} */
  const others = new Map();
  breakdowns.forEach((messages, index) => {
    const payment = messages.find((m) => m.op === 'handlePayment');
    if (!payment || payment.answered === null) return;
    worker.push(payment.answered);
    page.push((times[index] ?? 0) - payment.answered);
    for (const m of messages) if (m !== payment) others.set(m.op, (others.get(m.op) ?? 0) + 1);
  });
  console.log(`  click to the answer of handlePayment: p50 ${ms(quantile(worker, 0.5))}, p95 ${ms(quantile(worker, 0.95))}`);
  console.log(`  answer to the receipt painted: p50 ${ms(quantile(page, 0.5))}, p95 ${ms(quantile(page, 0.95))}`);
  console.log(`  other calls sent before the paint: ${[...others].map(([op, n]) => `${op} ${n}`).join(', ') || 'none'}`);
}

const { coreDir, stub } = chooseCore(process.argv.slice(2));
if (stub) throw new Error('the benchmark needs the WebAssembly build of the core in dist/core');
console.log(`seeding ${PRODUCTS.toLocaleString('en')} products natively...`);
const seeded = performance.now();
const database = salesDatabase(0, seedSql);
console.log(`seeded in ${ms(performance.now() - seeded)}`);
const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  if (SALE_BREAKDOWN) {
    // The breakdown reads the calls' messages, so every call goes as one.
    await page.addInitScript(sendCallsAsMessages);
    await page.addInitScript(recordCoreMessages);
  }
  await page.goto(`${server.origin}/favicon.svg`);
  await putDatabaseImage(page, server.origin, database.image, { clear: true });
  await page.evaluate((user) => {
    localStorage.clear();
    localStorage.setItem('tavim_user', JSON.stringify(user));
    localStorage.setItem('tavim_active_store_id', 'store-1');
    localStorage.setItem('tavim_recent_users', JSON.stringify([{ ...user, last_login: new Date().toISOString() }]));
    sessionStorage.setItem('tavim_session_authenticated', '1');
  }, USER);

  // A first visit warms the browser's caches of the built files and the database image.
  const opened = performance.now();
  await page.goto(`${server.origin}/pos`);
  await page
    .locator('[data-pos-catalogue] [data-product-id]')
    .first()
    .waitFor({ timeout: 600_000 })
    .catch(async (error) => {
      const dir = resolve(clientDir, '..', 'test-output');
      mkdirSync(dir, { recursive: true });
      await page.screenshot({ path: join(dir, 'pos-bench-failure.png') });
      throw error;
    });
  console.log(`first visit (cold caches): cards after ${ms(performance.now() - opened)}`);

  // First paint: navigation start to the frame painted with product cards in the catalogue.
  await page.goto(`${server.origin}/pos`);
  const firstPaint = await page.evaluate(
    () =>
      new Promise((resolvePaint) => {
        const check = () => {
          if (document.querySelector('[data-pos-catalogue] [data-product-id]')) {
            requestAnimationFrame(() => setTimeout(() => resolvePaint(performance.now())));
          } else requestAnimationFrame(check);
        };
        check();
      }),
  );
  console.log(`first paint of /pos with the product list loaded: ${ms(/** @type {number} */ (firstPaint))} from navigation start ${load()}`);

  // Keystrokes: each key's press to the frame painted after the catalogue shows its results.
  const words = ['paracetamol 5', 'amoxcilin', 'vitamin 3', 'ibuprofn', '6000000004', 'cetirizine syrup', 'omeprazol'];
  /** @type {string[]} */
  const sequence = [];
  for (let w = 0; sequence.length < KEYS; w++) {
    const word = words[w % words.length] ?? '';
    for (const char of word) sequence.push(char);
    sequence.push('Clear');
  }
  sequence.length = KEYS;
  await page.locator('#pos-search').focus();
  const cdp = await browser.context.newCDPSession(page);
  if (PROFILE_KEYS) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  /** @type {string[]} */
  const traceChunks = [];
  if (TRACE_KEYS) {
    cdp.on('Tracing.dataCollected', ({ value }) => traceChunks.push(...value.map((event) => JSON.stringify(event))));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,blink.user_timing,v8.execute', transferMode: 'ReportEvents' });
  }
  /** @type {number[]} */
  const keyTimes = [];
  /** @type {Array<[string, number]>} */
  const keyTerms = [];
  for (const key of sequence) {
    if (key === 'Clear') {
      await page.locator('#pos-search').fill('');
      continue;
    }
    // The wait starts in the page before the key is sent, so the protocol's round trips after
    // the key are not counted as the page's time.
    const want = (await page.inputValue('#pos-search')) + key;
    await page.evaluate((want) => {
      const scope = /** @type {any} */ (globalThis);
      scope.__keyPainted = new Promise((resolveKey) => {
        addEventListener(
          'keydown',
          () => {
            const start = performance.now();
            const wait = () => {
              if (document.querySelector('[data-pos-catalogue]')?.getAttribute('data-search-text') === want) {
                requestAnimationFrame(() => setTimeout(() => resolveKey(performance.now() - start)));
              } else requestAnimationFrame(wait);
            };
            // After the key's own handlers have run.
            setTimeout(wait);
          },
          { capture: true, once: true },
        );
      });
    }, want);
    await page.keyboard.type(key);
    const elapsed = await page.evaluate(() => /** @type {any} */ (globalThis).__keyPainted);
    keyTimes.push(/** @type {number} */ (elapsed));
    keyTerms.push([want, /** @type {number} */ (elapsed)]);
  }
  if (PROFILE_KEYS) {
    const { profile } = await cdp.send('Profiler.stop');
    writeFileSync(PROFILE_KEYS, JSON.stringify(profile));
    console.log(`CPU profile of the typed keys written to ${PROFILE_KEYS}`);
  }
  if (TRACE_KEYS) {
    const done = new Promise((resolveTrace) => cdp.once('Tracing.tracingComplete', resolveTrace));
    await cdp.send('Tracing.end');
    await done;
    writeFileSync(TRACE_KEYS, `[${traceChunks.join(',\n')}]`);
    console.log(`trace of the typed keys written to ${TRACE_KEYS}`);
  }
  await page.locator('#pos-search').fill('');
  console.log(
    `key press to results painted: p50 ${ms(quantile(keyTimes, 0.5))}, p95 ${ms(quantile(keyTimes, 0.95))} over ${keyTimes.length} keys (budget p95 50 ms) ${load()}`,
  );
  // The first key builds the search index of the list; the rest show which terms cost most.
  const slowest = keyTerms.slice(1).sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(`  slowest keys after the first: ${slowest.map(([term, time]) => `"${term}" ${ms(time)}`).join(', ')}`);

  // Sales: the product by its barcode (Enter in the search field), F2, "Process Payment" to the
  // frame painted with the receipt, Escape.
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  /** @type {number[]} */
  const saleTimes = [];
  /** @type {CoreMessage[][]} */
  const breakdowns = [];
  /** @type {Array<[number, number]>} */
  const heapSamples = [[0, await heap()]];
  const total = Math.max(SALES, MEMORY_SALES);
  const saleStarted = performance.now();
  if (PROFILE_SALES) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  for (let sale = 1; sale <= total; sale++) {
    await page.locator('#pos-search').fill(SOLD_BARCODE);
    await page.locator('#pos-search').press('Enter');
    await page.locator('[data-testid="cart-lines"] [data-line-id="p-7"]').waitFor();
    await page.keyboard.press('F2');
    await page.locator('[data-testid="process-payment"]:not([disabled])').waitFor();
    const elapsed = await page.evaluate(
      () =>
        new Promise((resolveSale) => {
          const button = /** @type {HTMLButtonElement} */ (document.querySelector('[data-testid="process-payment"]'));
          const log = /** @type {any} */ (globalThis).__coreMessages;
          if (log) log.length = 0;
          const start = performance.now();
          button.click();
          const wait = () => {
            if (document.querySelector('[role="dialog"] [data-testid="receipt-view"]')) {
              requestAnimationFrame(() =>
                setTimeout(() => {
                  const painted = performance.now();
                  const messages = log ? log.filter((/** @type {any} */ m) => m.sent <= painted).map((/** @type {any} */ m) => ({ ...m, sent: m.sent - start, answered: m.answered === undefined ? null : m.answered - start })) : [];
                  resolveSale({ elapsed: painted - start, messages });
                }),
              );
            } else requestAnimationFrame(wait);
          };
          wait();
        }),
    );
    const { elapsed: saleTime, messages } = /** @type {{ elapsed: number, messages: CoreMessage[] }} */ (elapsed);
    if (sale <= SALES) {
      saleTimes.push(saleTime);
      if (SALE_BREAKDOWN) breakdowns.push(messages);
    }
    await page.keyboard.press('Escape');
    await page.locator('[role="dialog"] [data-testid="receipt-view"]').waitFor({ state: 'detached' });
    if (sale === SALES && PROFILE_SALES) {
      const { profile } = await cdp.send('Profiler.stop');
      writeFileSync(PROFILE_SALES, JSON.stringify(profile));
      console.log(`CPU profile of the timed sales written to ${PROFILE_SALES}`);
    }
    if (sale === SALES) {
      console.log(
        `"Process Payment" to the receipt painted: p50 ${ms(quantile(saleTimes, 0.5))}, p95 ${ms(quantile(saleTimes, 0.95))} over ${saleTimes.length} sales (budget p95 300 ms) ${load()}`,
      );
      if (SALE_BREAKDOWN) printBreakdown(saleTimes, breakdowns);
    }
    if (sale % 100 === 0 && sale <= MEMORY_SALES) {
      heapSamples.push([sale, await heap()]);
      console.log(`  ${sale} sales done, ${ms((performance.now() - saleStarted) / sale)} a sale with the script's own steps ${load()}`);
    }
  }
  console.log(`page heap after garbage collection: ${heapSamples.map(([sale, bytes]) => `${sale} sales ${mb(bytes)}`).join(', ')}`);
  const first = heapSamples[0]?.[1] ?? 0;
  const last = heapSamples[heapSamples.length - 1]?.[1] ?? 0;
  console.log(`heap growth over ${MEMORY_SALES} sales: ${mb(last - first)}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(database.dir, { recursive: true, force: true });
}
