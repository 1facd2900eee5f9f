// @ts-check
// Figures of the till's checkout in headless Chromium over the worker core, on the check-only
// till page: "Process Payment" to the core's answer over 200 sales (p50, p95), and one cart
// action (a quantity change, the figures and the catalogue check) on a 50-line cart in the
// page's pure core (median). Prints figures; asserts nothing about speed.
import { chooseCore, launchChromium, startStaticServer } from './harness.mjs';

const argv = process.argv.slice(2);
const countArg = argv.find((a) => /^\d+$/.test(a));
const SALES = countArg ? Number(countArg) : 200;
const STORE = 'store-bench';
const USER = { id: 'u-bench', first_name: 'Bench', last_name: 'Cashier', username: 'bench', role: 'admin', store_id: STORE };

/** @param {number[]} values @param {number} q */
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
}

const { coreDir } = chooseCore(argv);
const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/favicon.svg`);
  await page.evaluate((user) => {
    localStorage.setItem('tavim_user', JSON.stringify(user));
    localStorage.setItem('tavim_active_store_id', user.store_id);
  }, USER);
  await page.goto(`${server.origin}/tests/checkout-check.html`);
  await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__checkoutCheck));
  await page.evaluate(async ({ store, user }) => {
    const { call } = /** @type {any} */ (globalThis).__checkoutCheck;
    await call('insert', ['stores', { id: store, name: 'Bench Store', currency: 'NGN', vat_percentage: 7.5 }]);
    await call('insert', ['users', { ...user, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
    await call('insert', ['products', { id: 'p-bench', name: 'Bench Tabs', selling_price: 250, store_id: store }]);
    await call('insert', ['stock_batches', { id: 'b-bench', product_id: 'p-bench', batch_number: 'B1', quantity: 0, cost_price: 100, store_id: store }]);
    await call('insert', ['stock_movements', { product_id: 'p-bench', stock_batch_id: 'b-bench', movement_type: 'purchase', quantity: 100000, unit_cost: 100, store_id: store }]);
  }, { store: STORE, user: USER });
  await page.reload();
  await page.waitForSelector('[data-product-id="p-bench"]', { timeout: 15_000 });

  /** @type {number[]} */
  const sales = [];
  for (let i = 0; i < SALES; i += 1) {
    await page.click('[data-product-id="p-bench"]');
    await page.waitForSelector('[data-line-id="p-bench"]');
    await page.click('#charge');
    await page.waitForSelector('[data-testid=payment-dialog]');
    await page.click('[role=group][aria-label="Payment method"] button:text-is("Card")');
    const before = await page.evaluate(() => /** @type {any} */ (globalThis).__lastSaleAt ?? 0);
    const started = await page.evaluate(() => {
      const button = /** @type {HTMLButtonElement} */ (document.querySelector('[data-testid=process-payment]'));
      const at = performance.now();
      button.click();
      return at;
    });
    await page.waitForFunction((b) => (/** @type {any} */ (globalThis).__lastSaleAt ?? 0) > b, before);
    const ended = await page.evaluate(() => /** @type {any} */ (globalThis).__lastSaleAt);
    sales.push(ended - started);
    await page.click('[role=dialog] button:has-text("Close") >> nth=0');
    await page.waitForSelector('[role=dialog]', { state: 'detached' });
  }
  console.log(`Process Payment to answer over ${SALES} sales: p50 ${quantile(sales, 0.5).toFixed(1)} ms, p95 ${quantile(sales, 0.95).toFixed(1)} ms (goal p95 ≤ 200 ms)`);

  const times = /** @type {number[]} */ (await page.evaluate(() => /** @type {any} */ (globalThis).__checkoutCheck.cartActionTimes(50, 200)));
  console.log(`cart action on 50 lines in the page: median ${quantile(times, 0.5).toFixed(2)} ms (goal ≤ 5 ms)`);
} finally {
  await browser.close();
  await server.close();
}
