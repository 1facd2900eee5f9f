// @ts-check
// The till's checkout in headless Chromium over the worker core, on the till itself (/pos):
// a cash sale with change, a split with credit, credit refused without a customer, a refused
// reward that keeps the cart, and printing with the roll's page style; with screenshots of
// the payment dialog, the thermal receipt, the A4 tax invoice and the quote.
import { capturePrints, nthPrint } from './print-capture.mjs';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { coreHooks, pageCore } from './core-hooks.mjs';
import { ada, remember, seed } from './frame-checks.mjs';
import { cartLineHas, clientDir, expect, NO_CLOUD_ERRORS, toastShown } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'checkout');
// The store the remembered device works for.
const STORE = 'store-main';
const FAR = new Date(Date.now() + 800 * 86_400_000).toISOString().slice(0, 10);
const store = { id: STORE, name: 'Main Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0, loyalty_program_enabled: 1, receipt_footer: null };

/** @param {string} id @param {string} name @param {number} price @param {number} units */
const product = (id, name, price, units) => [
  { op: 'insert', args: ['products', { id, name, generic_name: name, selling_price: price, reorder_level: 5, store_id: STORE }] },
  { op: 'insert', args: ['stock_batches', { id: `b-${id}`, product_id: id, batch_number: `B-${id}`, expiry_date: FAR, quantity: 0, cost_price: price / 2, store_id: STORE }] },
  { op: 'insert', args: ['stock_movements', { product_id: id, stock_batch_id: `b-${id}`, movement_type: 'purchase', quantity: units, unit_cost: price / 2, store_id: STORE }] },
];

const rows = [
  ...product('p-para', 'Paracetamol', 1450, 50),
  ...product('p-amox', 'Amoxicillin', 2900, 20),
  { op: 'insert', args: ['customers', { id: 'c-ngozi', first_name: 'Ngozi', last_name: 'Eze', phone: '08030000000', loyalty_points: 200, outstanding_balance: 300, is_active: 1, store_id: STORE }] },
  { op: 'insert', args: ['loyalty_redemption_options', { id: 'r-big', label: '1000 off', points_cost: 150, discount_value: 1000, is_active: 1, store_id: STORE }] },
];

/**
 * The till, signed in as the administrator, over the seeded store.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 */
async function openTill(page, origin, { paper = 'thermal' } = {}) {
  await seed(page, origin, { users: [ada], stores: [store], extra: rows });
  await remember(page, ada, [ada], { unlocked: true, extra: { receipt_paper_size: paper } });
  await page.goto(`${origin}/pos`);
  await page.locator('[data-pos-catalogue] [data-product-id="p-para"]').waitFor({ timeout: 15_000 });
}

/** @param {import('playwright-core').Page} page @param {string} id @param {number} times */
async function add(page, id, times = 1) {
  for (let i = 0; i < times; i += 1) await page.click(`[data-pos-catalogue] [data-product-id="${id}"]`);
  await cartLineHas(page, id, times);
}

/** @param {import('playwright-core').Page} page @param {string} name */
async function chooseCustomer(page, name) {
  await page.click('[data-testid=customer-trigger]');
  await page.keyboard.type(name.split(' ')[0]);
  await page.click(`[data-testid=customer-options] button:has-text(${JSON.stringify(name)})`);
  await page.locator('[data-testid=customer-trigger]', { hasText: name }).waitFor({ timeout: 10_000 });
}

/** @param {import('playwright-core').Page} page */
async function openPayment(page) {
  await page.click('[data-testid=charge]');
  await page.waitForSelector('[data-testid=payment-dialog]');
}

/** The newest stored sale. @param {import('playwright-core').Page} page */
async function lastSale(page) {
  const sales = /** @type {any[]} */ (await pageCore(page, 'getRecentSales', []));
  return sales.reduce((newest, sale) => (newest === null || String(sale.created_at) > String(newest.created_at) ? sale : newest), null);
}

/** @param {import('playwright-core').Page} page @param {string} label */
const method = (page, label) => page.click(`[role=group][aria-label="Payment method"] button:text-is("${label}")`);

/** @param {import('playwright-core').Page} page @param {string} name */
async function shootBoth(page, name) {
  await page.screenshot({ path: join(shotDir, `${name}-1200.png`) });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shotDir, `${name}-390.png`) });
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.waitForTimeout(300);
}

/**
 * @param {{ origin: string }} server
 * @param {{ withPage: (body: (page: import('playwright-core').Page) => Promise<void>, options?: any) => Promise<void>, stub: boolean, SkipCheck: new (message: string) => Error }} tools
 */
export function checkoutChecks(server, { withPage, stub, SkipCheck }) {
  const needsCore = () => {
    if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
  };
  // No cloud runs here: its calls fail and are logged as such.
  const sized = { args: ['--window-size=1200,800'], initScripts: [coreHooks], allowedErrors: NO_CLOUD_ERRORS };
  return [
    {
      name: 'checkout: cash with change completes with "RCT-" and 8 characters, stored rows and an empty cart; the roll prints with its page style',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize({ width: 1200, height: 800 });
          await openTill(page, server.origin);
          await add(page, 'p-para', 3);
          await openPayment(page);
          const filled = await page.inputValue('[data-testid=cash-amount]');
          expect(filled === '4350', `the tender filled in ${filled}`);
          await page.fill('[data-testid=cash-amount]', '5000');
          await page.waitForSelector('[data-testid=cash-change]:has-text("650")');
          await shootBoth(page, 'payment-cash');
          await page.click('[data-testid=process-payment]');
          await toastShown(page, 'Transaction completed successfully!');
          const number = (await page.textContent('[data-testid=receipt-view] [data-testid=document-number]')) ?? '';
          expect(/^RCT-[0-9A-F]{8}$/.test(number), `receipt number ${number}`);
          await page.locator('[data-testid=cart-empty]').waitFor();
          const sale = await lastSale(page);
          expect(number === `RCT-${sale.id.slice(0, 8).toUpperCase()}`, `number ${number} for sale ${sale.id}`);
          // Stored: one sale with its line queued for sync, and three units off the shelf.
          const queued = /** @type {any[]} */ (await pageCore(page, 'getSyncQueueBreakdown', []));
          const count = (/** @type {string} */ table) => queued.filter((r) => r.table_name === table).reduce((n, r) => n + r.count, 0);
          expect(count('sales') === 1 && count('sale_items') === 1, `queued ${JSON.stringify(queued)}`);
          const stock = /** @type {any[]} */ (await pageCore(page, 'getProductsWithStock', [])).find((p) => p.id === 'p-para')?.stock;
          expect(stock === 47, `stock left ${stock}`);
          await page.screenshot({ path: join(shotDir, 'receipt-thermal-1200.png') });

          // The print frame receives the drawn receipt and the roll's page style.
          await capturePrints(page);
          await page.click('button:has-text("Print Receipt")');
          const printed = await nthPrint(page);
          expect(printed.style.includes('@page { size: 80mm auto; margin: 0; }'), `page style: ${printed.style.slice(-200)}`);
          expect(printed.html.includes(number) && printed.html.includes('data-paper="thermal"'), 'the frame lacks the receipt');
          expect(printed.html.includes('<svg') && printed.html.includes('<rect'), 'the frame lacks the barcode');
          await page.waitForFunction(() => document.querySelectorAll('iframe').length === 0);
        }, sized),
    },
    {
      name: 'checkout: a split of cash and credit stores a partial sale and raises the customer balance; the A4 tax invoice and the quote',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize({ width: 1200, height: 800 });
          await openTill(page, server.origin, { paper: 'a4' });
          await add(page, 'p-amox', 1);
          await chooseCustomer(page, 'Ngozi Eze');

          await page.click('[data-testid=preview-quote]');
          await page.waitForSelector('[data-testid=receipt-view][data-document=quote]');
          const quoteNumber = (await page.textContent('[data-document=quote] [data-testid=document-number]')) ?? '';
          expect(/^QTE-[0-9A-F]{8}$/.test(quoteNumber), `quote number ${quoteNumber}`);
          await page.screenshot({ path: join(shotDir, 'quote-a4-1200.png') });
          await page.click('[role=dialog] button:has-text("Close") >> nth=-1');

          await openPayment(page);
          await method(page, 'Mixed');
          await page.click('button:text-is("+ Cash")');
          await page.fill('[data-testid=split-row] >> nth=0 >> [aria-label="Split amount"]', '2000');
          await page.waitForSelector('[data-testid=split-status]:has-text("Short")');
          await page.click('button:text-is("+ Credit")');
          await page.waitForSelector('[data-testid=split-status]:has-text("Fully Covered")');
          await shootBoth(page, 'payment-mixed');
          await page.click('[data-testid=process-payment]');
          await toastShown(page, 'Transaction completed successfully!');
          const sale = await lastSale(page);
          const customer = /** @type {any} */ (await pageCore(page, 'getCustomerById', ['c-ngozi']));
          expect(customer.outstanding_balance === 1200, `balance ${customer.outstanding_balance}`);
          const stored = /** @type {any} */ (await pageCore(page, 'getSaleById', [sale.id]));
          expect(stored.payment_method === 'mixed' && stored.amount_paid === 2000 && stored.payment_status === 'partial', `sale ${JSON.stringify(stored)}`);

          await page.click('[role=radio]:has-text("Tax Invoice")');
          await page.waitForSelector('[data-testid=receipt-view][data-document=tax][data-paper=a4]');
          const invoice = (await page.textContent('[data-document=tax] [data-testid=document-number]')) ?? '';
          expect(invoice === `INV-${sale.id.slice(0, 8).toUpperCase()}`, `invoice ${invoice}`);
          await page.screenshot({ path: join(shotDir, 'tax-invoice-a4-1200.png') });
        }, sized),
    },
    {
      name: 'checkout: credit without a customer is refused at once, and a refused reward is taken off while the cart stays',
      run: () =>
        withPage(async (page) => {
          needsCore();
          await page.setViewportSize({ width: 1200, height: 800 });
          await openTill(page, server.origin);
          await add(page, 'p-para', 2);
          await openPayment(page);
          await method(page, 'Credit');
          await toastShown(page, 'Please select a customer for credit sales');
          expect((await page.getAttribute('button:text-is("Cash")', 'aria-pressed')) === 'true', 'the method left cash');
          await method(page, 'Mixed');
          await page.click('button:text-is("+ Credit")');
          expect((await page.$$('[data-testid=split-row]')).length === 0, 'a credit split was added without a customer');
          await page.keyboard.press('Escape');

          await chooseCustomer(page, 'Ngozi Eze');
          await page.click('[data-testid=redeem-reward]');
          await page.click('button:has-text("1000 off")');
          await page.waitForSelector('[data-testid=redeeming]:has-text("1000 off")');
          // Meanwhile the points went elsewhere: the core refuses the reward at payment.
          await pageCore(page, 'update', ['customers', 'c-ngozi', { loyalty_points: 100 }]);
          await openPayment(page);
          await method(page, 'Card');
          await page.click('[data-testid=process-payment]');
          await toastShown(page, 'The reward has been removed - please try the sale again.');
          await page.waitForSelector('[data-testid=redeeming]', { state: 'detached' });
          await cartLineHas(page, 'p-para', 2);
          const sales = /** @type {any} */ (await pageCore(page, 'getCustomerTransactions', [{}]));
          expect(Array.isArray(sales) && sales.length === 0, `a sale was written: ${JSON.stringify(sales).slice(0, 200)}`);
        }, sized),
    },
  ];
}
