// @ts-check
// Figures of a fresh device restoring a cloud account in Chromium (browser mode, worker core):
// from "Start Cloud Sync" to the signed-in page, and to the end of the first download, for a
// store of 20,000 products and 40,000 batches held by a local cloud started here. Prints
// figures; asserts nothing about speed. Usage: node scripts/setup-bench.mjs
import bcrypt from 'bcryptjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { coreHooks, sendCallsAsMessages } from './core-hooks.mjs';
import { chooseCore, launchChromium, sqlite, startStaticServer } from './harness.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const PRODUCTS = Number(process.env.SETUP_BENCH_PRODUCTS ?? 20_000);
const BATCHES = Number(process.env.SETUP_BENCH_BATCHES ?? 40_000);
const PASSWORD = 'bench password 42';
// The Part's fixed waits on this road: 800 ms before the download starts, 800 ms before the page.
const FIXED_WAITS_MS = 1_600;

/**
 * Rows as another till would have pushed them: written straight into the cloud's records while
 * it is stopped, one stamp per row so the pull pages through them in order. Every batch is
 * past its expiry, so the stock statistics count them all as they arrive.
 * @param {string} file the cloud's database
 * @param {string} account
 * @param {string} store
 */
function seedCloudStore(file, account, store) {
  sqlite(
    file,
    `BEGIN;
     INSERT OR IGNORE INTO account_tables (account_id, table_name) VALUES ('${account}', 'products'), ('${account}', 'stock_batches');
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS})
     INSERT INTO records (account_id, table_name, id, store_key, data, version, deleted, updated_at)
       SELECT '${account}', 'products', printf('prod-%06d', i), '${store}',
              json_object('id', printf('prod-%06d', i), 'name', printf('Product %06d', i), 'selling_price', 100 + i % 900,
                          'cost_price', 50 + i % 400, 'reorder_level', 10, 'is_active', 1, 'store_id', '${store}',
                          'barcode', printf('4006%09d', i), 'created_at', '2026-01-01T00:00:00.000Z',
                          'updated_at', strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' seconds')),
              1, 0, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' seconds')
       FROM n;
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${BATCHES})
     INSERT INTO records (account_id, table_name, id, store_key, data, version, deleted, updated_at)
       SELECT '${account}', 'stock_batches', printf('batch-%06d', i), '${store}',
              json_object('id', printf('batch-%06d', i), 'product_id', printf('prod-%06d', 1 + (i - 1) % ${PRODUCTS}),
                          'batch_number', printf('B-%06d', i), 'quantity', 5 + i % 50, 'cost_price', 50 + i % 400,
                          'expiry_date', date('2020-01-01', '+' || (i % 700) || ' days'), 'is_active', 1, 'store_id', '${store}',
                          'created_at', '2026-01-01T00:00:00.000Z',
                          'updated_at', strftime('%Y-%m-%dT%H:%M:%fZ', '2026-02-01', '+' || i || ' seconds')),
              1, 0, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-02-01', '+' || i || ' seconds')
       FROM n;
     COMMIT;`,
  );
}

/**
 * The page's core calls since the click, per operation: count, summed and longest time from
 * request to answer (queueing in the worker included), and when the last one answered.
 * @param {import('playwright-core').Page} page
 */
async function printCallSummary(page) {
  const trace = await page.evaluate(() => {
    const scope = /** @type {any} */ (globalThis);
    const calls = scope.__coreCalls.trace ?? [];
    scope.__coreCalls.trace = null;
    return calls.map((/** @type {any} */ t) => ({ what: t.what, at: t.start - scope.__benchStart, ms: t.end - t.start }));
  });
  /** @type {Map<string, { count: number, total: number, longest: number, last: number }>} */
  const byOp = new Map();
  for (const call of trace) {
    const entry = byOp.get(call.what) ?? { count: 0, total: 0, longest: 0, last: 0 };
    entry.count += 1;
    entry.total += call.ms;
    entry.longest = Math.max(entry.longest, call.ms);
    entry.last = Math.max(entry.last, call.at + call.ms);
    byOp.set(call.what, entry);
  }
  const fetches = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((entry) => entry.name.includes('/app/sync/pull'))
      .map((entry) => /** @type {PerformanceResourceTiming} */ (entry))
      .map((entry) => ({ ms: entry.duration, waiting: entry.responseStart - entry.requestStart, bytes: entry.encodedBodySize })),
  );
  const sum = (/** @type {number[]} */ values) => values.reduce((a, b) => a + b, 0);
  console.log(
    `pull requests: ${fetches.length}, ${sum(fetches.map((f) => f.ms)).toFixed(0)} ms in all ` +
      `(${sum(fetches.map((f) => f.waiting)).toFixed(0)} ms waiting for the cloud's first byte), ${sum(fetches.map((f) => f.bytes))} bytes`,
  );
  console.log('page core calls during the download (count, summed ms, longest ms, last answer at ms):');
  for (const [what, entry] of [...byOp].sort((a, b) => b[1].total - a[1].total).slice(0, 25))
    console.log(`  ${what.padEnd(34)} ${String(entry.count).padStart(5)} ${entry.total.toFixed(0).padStart(8)} ${entry.longest.toFixed(0).padStart(7)} ${entry.last.toFixed(0).padStart(8)}`);
}

const { coreDir } = chooseCore(process.argv.slice(2));
const server = await startStaticServer({ coreDir });
const cloudDir = mkdtempSync(join(tmpdir(), 'tavimor-setup-bench-'));
let cloud = await startLocalCloud({ dataDir: cloudDir });
const browser = await launchChromium();
try {
  const email = `bench-${Date.now()}@example.test`;
  const registered = await fetch(`${cloud.apiUrl}/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      email, password: PASSWORD, store_name: 'Bench Pharmacy', store_type: 'pharmacy', phone: '08012345678',
      first_name: 'Ada', last_name: 'Obi', username: 'benchadmin', pin: bcrypt.hashSync('4826', 10),
    }),
  });
  if (registered.status !== 200) throw new Error(`register answered ${registered.status}`);
  const { store_id: store } = /** @type {{ store_id: string }} */ (await registered.json());
  const cloudFile = join(cloud.dataDir, 'local-cloud.sqlite');
  const account = sqlite(cloudFile, `SELECT account_id FROM cloud_users WHERE email = '${email}';`).trim();
  await cloud.stop();
  seedCloudStore(cloudFile, account, store);
  cloud = await startLocalCloud({ dataDir: cloudDir });
  console.log(`cloud store: ${PRODUCTS} products, ${BATCHES} batches`);

  // Counted and timed through the hooks, so every call goes as a message.
  await browser.context.addInitScript(sendCallsAsMessages);
  await browser.context.addInitScript(coreHooks);
  await browser.context.addInitScript((api) => localStorage.setItem('tavim_api_url', api), cloud.apiUrl);
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${server.origin}/login?tab=setup&step=cloud`);
  await page.locator('#cloud-restore-email').waitFor({ timeout: 30_000 });
  await page.fill('#cloud-restore-email', email);
  await page.fill('#cloud-restore-password', PASSWORD);

  // Every core call from the click on, so the figures can say where the time went.
  await page.evaluate(() => {
    /** @type {any} */ (globalThis).__coreCalls.trace = [];
    /** @type {any} */ (globalThis).__benchStart = performance.now();
  });
  const started = Date.now();
  await page.click('#start-cloud-sync');
  /** @type {string | null} */
  let failure = null;
  const signedIn = await Promise.race([
    page.waitForURL('**/dashboard', { timeout: 300_000 }).then(() => page.locator('#dashboard-layout').waitFor({ timeout: 60_000 })).then(() => Date.now() - started),
    page
      .waitForFunction(() => Array.from(document.querySelectorAll('[data-sonner-toast]')).some((n) => /Sync failed|unexpected error|Cloud connection failed/.test(n.textContent ?? '')), null, { timeout: 300_000, polling: 100 })
      .then(async () => {
        failure = (await page.locator('[data-sonner-toast]').allTextContents()).join(' | ');
        return null;
      }),
  ]);
  if (signedIn === null) {
    console.log(`the first download did not reach sign-in: ${failure}`);
    console.log('(the page needs the sync engine installed as its sync runner for these figures)');
  } else {
    console.log(`"Start Cloud Sync" to the signed-in page: ${signedIn} ms (budget ${2_000 + FIXED_WAITS_MS} ms: 2 s plus ${FIXED_WAITS_MS} ms of fixed waits)`);
    // The end of a run is read from its outcome record, which costs the worker nothing; only
    // then do the store's figures confirm that every row landed (the query is heavy, and asking
    // it while the download runs would slow the download it measures).
    /** @type {number | null} */
    let done = null;
    const startedAt = new Date(started - 1_000).toISOString();
    for (let waited = 0; waited < 600_000; waited += 100) {
      const ended = await page.evaluate((since) => {
        const text = localStorage.getItem('tavim_last_sync_outcome');
        const outcome = text ? JSON.parse(text) : null;
        return outcome !== null && outcome.at >= since ? outcome.at : null;
      }, startedAt);
      if (ended) {
        const reply = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.request({ op: 'getStockBatchStats', args: [90] }));
        const stats = reply?.answer?.result ?? reply?.result;
        if (stats && stats.total_products >= PRODUCTS && stats.expired_count >= BATCHES) {
          // The run's own end, not this check's.
          done = Date.parse(ended) - started;
          break;
        }
        await page.waitForTimeout(900);
      }
      await page.waitForTimeout(100);
    }
    console.log(done === null ? 'the download did not end within 10 minutes' : `"Start Cloud Sync" to the end of the download: ${done} ms`);
    await printCallSummary(page);
  }
} finally {
  await browser.close();
  await cloud.stop().catch(() => null);
  rmSync(cloudDir, { recursive: true, force: true });
  await server.close();
}
