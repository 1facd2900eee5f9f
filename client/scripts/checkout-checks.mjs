// @ts-check
// The till's checkout in headless Chromium over the worker core, on the check-only till page:
// a cash sale with change, a split with credit, credit refused without a customer, a refused
// reward that keeps the cart, and printing with the roll's page style; with screenshots of
// the payment dialog, the thermal receipt, the A4 tax invoice and the quote.
import { capturePrints, nthPrint } from './print-capture.mjs';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { clientDir, expect } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'checkout');
const STORE = 'store-co';
const ADMIN = { id: 'u-co-admin', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'admin', store_id: STORE };
const FAR = new Date(Date.now() + 800 * 86_400_000).toISOString().slice(0, 10);

/** @param {import('playwright-core').Page} page */
async function seed(page) {
  await page.evaluate(
    async ({ store, admin, far }) => {
      const { call } = /** @type {any} */ (globalThis).__checkoutCheck;
      await call('insert', [
        'stores',
        { id: store, name: 'Main Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0, loyalty_program_enabled: 1, receipt_footer: null },
      ]);
      await call('insert', ['users', { ...admin, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
      /** @param {string} id @param {string} name @param {number} price @param {number} units */
      const product = async (id, name, price, units) => {
        await call('insert', ['products', { id, name, generic_name: name, selling_price: price, reorder_level: 5, store_id: store }]);
        await call('insert', ['stock_batches', { id: `b-${id}`, product_id: id, batch_number: `B-${id}`, expiry_date: far, quantity: 0, cost_price: price / 2, store_id: store }]);
        await call('insert', ['stock_movements', { product_id: id, stock_batch_id: `b-${id}`, movement_type: 'purchase', quantity: units, unit_cost: price / 2, store_id: store }]);
      };
      await product('p-para', 'Paracetamol', 1450, 50);
      await product('p-amox', 'Amoxicillin', 2900, 20);
      await call('insert', ['customers', { id: 'c-ngozi', first_name: 'Ngozi', last_name: 'Eze', phone: '08030000000', loyalty_points: 100, outstanding_balance: 300, store_id: store }]);
      await call('insert', ['loyalty_redemption_options', { id: 'r-big', label: '1000 off', points_cost: 150, discount_value: 1000, is_active: 1, store_id: store }]);
    },
    { store: STORE, admin: ADMIN, far: FAR },
  );
}

/**
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 */
async function openTill(page, origin, { paper = 'thermal' } = {}) {
  await page.goto(`${origin}/favicon.svg`);
  await page.evaluate(
    ({ user, paper }) => {
      localStorage.setItem('tavim_user', JSON.stringify(user));
      localStorage.setItem('tavim_active_store_id', user.store_id);
      localStorage.setItem('receipt_paper_size', paper);
    },
    { user: ADMIN, paper },
  );
  await page.goto(`${origin}/tests/checkout-check.html`);
  await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__checkoutCheck));
  await seed(page);
  await page.reload();
  await page.waitForSelector('[data-product-id="p-para"]', { timeout: 15_000 });
}

/** @param {import('playwright-core').Page} page @param {string} op @param {unknown[]} args */
const call = (page, op, args) => page.evaluate(({ op, args }) => /** @type {any} */ (globalThis).__checkoutCheck.call(op, args), { op, args });

/** @param {import('playwright-core').Page} page @param {string} text */
const toastShown = (page, text) => page.waitForSelector(`[data-sonner-toast]:has-text(${JSON.stringify(text)})`, { timeout: 10_000 });

/** @param {import('playwright-core').Page} page @param {string} id @param {number} times */
async function add(page, id, times = 1) {
  for (let i = 0; i < times; i += 1) await page.click(`[data-product-id="${id}"]`);
  await page.waitForSelector(`[data-line-id="${id}"][data-quantity="${times}"]`);
}

/** @param {import('playwright-core').Page} page */
async function openPayment(page) {
  await page.click('#charge');
  await page.waitForSelector('[data-testid=payment-dialog]');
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
  const sized = { args: ['--window-size=1200,800'] };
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
          expect((await page.$$('[data-line-id]')).length === 0, 'the cart kept its lines');
          const sale = /** @type {any} */ (await page.evaluate(() => /** @type {any} */ (globalThis).__lastSale));
          expect(number === `RCT-${sale.saleId.slice(0, 8).toUpperCase()}`, `number ${number} for sale ${sale.saleId}`);
          // Stored: one sale with its line queued for sync, and three units off the shelf.
          const queued = /** @type {any[]} */ (await call(page, 'getSyncQueueBreakdown', []));
          const count = (/** @type {string} */ table) => queued.filter((r) => r.table_name === table).reduce((n, r) => n + r.count, 0);
          expect(count('sales') === 1 && count('sale_items') === 1, `queued ${JSON.stringify(queued)}`);
          const stock = /** @type {any[]} */ (await call(page, 'getProductsWithStock', [])).find((p) => p.id === 'p-para')?.stock;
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
          await page.selectOption('#customer', 'c-ngozi');

          await page.click('#preview');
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
          const sale = /** @type {any} */ (await page.evaluate(() => /** @type {any} */ (globalThis).__lastSale));
          const customer = /** @type {any} */ (await call(page, 'getCustomerById', ['c-ngozi']));
          expect(customer.outstanding_balance === 1200, `balance ${customer.outstanding_balance}`);
          expect(sale.receipt.paymentMethod === 'mixed' && sale.receipt.amountPaid === 2000, `receipt ${JSON.stringify(sale.receipt)}`);

          await page.click('[role=radio]:has-text("Tax Invoice")');
          await page.waitForSelector('[data-testid=receipt-view][data-document=tax][data-paper=a4]');
          const invoice = (await page.textContent('[data-document=tax] [data-testid=document-number]')) ?? '';
          expect(invoice === `INV-${sale.saleId.slice(0, 8).toUpperCase()}`, `invoice ${invoice}`);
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

          await page.selectOption('#customer', 'c-ngozi');
          await page.click('[data-reward-id="r-big"]');
          await page.waitForSelector('#reward:has-text("1000 off")');
          await openPayment(page);
          await method(page, 'Card');
          await page.click('[data-testid=process-payment]');
          await toastShown(page, 'The reward has been removed - please try the sale again.');
          expect(((await page.textContent('#reward')) ?? '') === '', 'the reward stayed');
          expect((await page.$$('[data-line-id="p-para"][data-quantity="2"]')).length === 1, 'the cart lost its lines');
          const sales = /** @type {any} */ (await call(page, 'getCustomerTransactions', [{}]));
          expect(Array.isArray(sales) && sales.length === 0, `a sale was written: ${JSON.stringify(sales).slice(0, 200)}`);
        }, sized),
    },
  ];
}
