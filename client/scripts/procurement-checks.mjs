// @ts-check
// Receiving a purchase order in headless Chromium over the worker core, on the check-only
// order page: the receive panel's fields, the missing-expiry review, a partial receipt and the
// balance, with screenshots of the panel at 1280×800 and 390×844.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { clientDir, expect } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'procurement');
const STORE = 'store-pr';
const ADMIN = { id: 'u-pr-admin', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'admin', store_id: STORE };
const FAR_YEAR = new Date().getFullYear() + 2;

/** @param {import('playwright-core').Page} page */
async function seed(page) {
  return page.evaluate(
    async ({ store, admin }) => {
      const { call } = /** @type {any} */ (globalThis).__procurementCheck;
      await call('insert', ['stores', { id: store, name: 'Main Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0 }]);
      await call('insert', ['users', { ...admin, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
      await call('insert', ['suppliers', { id: 'sup-pr', name: 'Medlink Supplies', store_id: store }]);
      await call('insert', ['products', { id: 'p-para', name: 'Paracetamol 500mg', selling_price: 150, units_per_bulk: 10, bulk_unit: 'Carton', base_unit: 'tablet', store_id: store }]);
      await call('insert', ['products', { id: 'p-amox', name: 'Amoxicillin 250mg', selling_price: 300, units_per_bulk: 20, bulk_unit: 'Box', base_unit: 'capsule', store_id: store }]);
      const id = await call('createPurchaseOrder', [
        'sup-pr',
        'Monthly restock',
        [
          { product_id: 'p-para', bulk_quantity: 10, units_per_bulk: 10, unit_cost: 1000 },
          { product_id: 'p-amox', bulk_quantity: 4, units_per_bulk: 20, unit_cost: 4000 },
        ],
      ]);
      await call('updatePurchaseOrderStatus', [id, 'sent']);
      return id;
    },
    { store: STORE, admin: ADMIN },
  );
}

/**
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 */
async function openOrders(page, origin) {
  await page.goto(`${origin}/favicon.svg`);
  await page.evaluate((user) => {
    localStorage.setItem('tavim_user', JSON.stringify(user));
    localStorage.setItem('tavim_active_store_id', user.store_id);
  }, ADMIN);
  await page.goto(`${origin}/tests/procurement-check.html`);
  await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__procurementCheck));
  const id = /** @type {string} */ (await seed(page));
  await page.reload();
  await page.waitForSelector(`[data-order-id="${id}"]`, { timeout: 15_000 });
  return id;
}

/** @param {import('playwright-core').Page} page @param {string} op @param {unknown[]} args */
const call = (page, op, args) => page.evaluate(({ op, args }) => /** @type {any} */ (globalThis).__procurementCheck.call(op, args), { op, args });

/** @param {import('playwright-core').Page} page @param {string} text */
const toastShown = (page, text) => page.waitForSelector(`[data-sonner-toast]:has-text(${JSON.stringify(text)})`, { timeout: 10_000 });

/**
 * @param {import('playwright-core').Page} page
 * @param {string} lineId
 * @param {string} field
 */
const field = (page, lineId, field) => page.locator(`[data-line-id="${lineId}"] [data-field="${field}"]`);

/**
 * @param {{ origin: string }} server
 * @param {{ withPage: (body: (page: import('playwright-core').Page) => Promise<void>, options?: any) => Promise<void>, stub: boolean, SkipCheck: new (message: string) => Error }} tools
 */
export function procurementChecks(server, { withPage, stub, SkipCheck }) {
  return [
    {
      name: 'procurement: a partial receipt through the receive panel, the missing-expiry review, then the balance ends the order received',
      run: () =>
        withPage(
          async (page) => {
            if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
            mkdirSync(shotDir, { recursive: true });
            await page.setViewportSize({ width: 1280, height: 800 });
            const id = await openOrders(page, server.origin);
            await page.click(`[data-order-id="${id}"]`);
            await page.waitForSelector('#order-details');
            await page.click('#receive');
            await page.waitForSelector('[data-testid=receive-table]');
            const order = /** @type {any} */ (await call(page, 'getPurchaseOrderById', [id]));
            const para = order.items.find((/** @type {any} */ i) => i.product_id === 'p-para');
            const amox = order.items.find((/** @type {any} */ i) => i.product_id === 'p-amox');
            const header = (await page.textContent('[data-testid=receive-order]')) ?? '';
            expect(header === `PO-${id.split('-')[0].toUpperCase()} · Medlink Supplies`, `header ${header}`);

            // Three of ten cartons, with the typed cost, price, lot and expiry; the other line untouched.
            await field(page, para.id, 'quantity').fill('3');
            await field(page, para.id, 'cost_price').fill('95');
            await field(page, para.id, 'selling_price').fill('160');
            await field(page, para.id, 'lot_number').fill('LOT-PR-1');
            await page.fill(`[data-line-id="${para.id}"] [aria-label^="Expiry date of"]`, `01/06/${FAR_YEAR}`);
            await field(page, amox.id, 'quantity').fill('0');
            await page.screenshot({ path: join(shotDir, 'receive-panel-1280.png'), fullPage: true });
            await page.setViewportSize({ width: 390, height: 844 });
            await page.waitForSelector('[data-testid=receive-cards]');
            await page.screenshot({ path: join(shotDir, 'receive-panel-390.png'), fullPage: true });
            await page.setViewportSize({ width: 1280, height: 800 });
            await page.waitForSelector('[data-testid=receive-table]');

            await page.click('[data-testid=confirm-receive]');
            await toastShown(page, 'Partial receipt recorded, the outstanding balance is still open.');
            await toastShown(page, 'Selling price updated for 1 item');
            await toastShown(page, 'Cost recorded at ₦95 for 1 item');
            await page.waitForSelector(`#order-details[data-status="partially_received"]`);
            await page.waitForSelector(`[data-item-id="${para.id}"][data-received="3"]`);
            const product = /** @type {any} */ (await call(page, 'getProductById', ['p-para']));
            expect(product.selling_price === 160, `selling price ${product.selling_price}`);
            const batches = /** @type {any[]} */ (await call(page, 'getProductsWithStock', [])).find((p) => p.id === 'p-para');
            expect(batches?.stock === 30, `stock ${JSON.stringify(batches)}`);

            // The balance without expiry dates asks first, then receives everything outstanding.
            await page.click('#receive');
            await page.waitForSelector('[data-testid=receive-table]');
            const left = await field(page, para.id, 'quantity').inputValue();
            expect(left === '7', `outstanding ${left}`);
            await page.click('[data-testid=confirm-receive]');
            await page.waitForSelector('[role=alertdialog]:has-text("Missing Expiry Date")');
            await page.screenshot({ path: join(shotDir, 'receive-review-1280.png') });
            await page.click('[role=alertdialog] button:text-is("Proceed Anyway")');
            await toastShown(page, 'Order received and stock updated!');
            await page.waitForSelector(`#order-details[data-status="received"]`);
            const stock = /** @type {any[]} */ (await call(page, 'getProductsWithStock', []));
            const units = Object.fromEntries(stock.map((p) => [p.id, p.stock]));
            expect(units['p-para'] === 100 && units['p-amox'] === 80, `stock ${JSON.stringify(units)}`);
          },
          { args: ['--window-size=1280,800'] },
        ),
    },
  ];
}
