// @ts-check
// Returns, held sales, the reseller panel and wedge scans in headless Chromium over the worker
// core, on the check-only till page: a partial return then the rest with discards, the
// address return refused without the right; hold, recall over a non-empty cart and discard;
// redeeming a commission and a store claim; a wedge scan at 20 ms and keys at 80 ms. With
// screenshots of both dialogs and the panel at 1280×800 and 390×844.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { clientDir, expect } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'returns');
const STORE = 'store-rt';
const ADMIN = { id: 'u-rt-admin', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'admin', store_id: STORE };
const CASHIER = { id: 'u-rt-cashier', first_name: 'Tobi', last_name: 'Ade', username: 'tobi', role: 'sales_staff', store_id: STORE };
const FAR = new Date(Date.now() + 800 * 86_400_000).toISOString().slice(0, 10);

/** @param {import('playwright-core').Page} page */
async function seed(page) {
  await page.evaluate(
    async ({ store, users, far }) => {
      const { call } = /** @type {any} */ (globalThis).__returnsCheck;
      await call('insert', [
        'stores',
        { id: store, name: 'Main Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0, markup_sales_enabled: 1, reseller_commission_percentage: 10 },
      ]);
      for (const user of users) await call('insert', ['users', { ...user, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
      /** @param {string} id @param {string} name @param {number} price @param {number} units @param {string} barcode */
      const product = async (id, name, price, units, barcode) => {
        await call('insert', ['products', { id, name, generic_name: name, selling_price: price, reorder_level: 5, barcode, store_id: store }]);
        await call('insert', ['stock_batches', { id: `b-${id}`, product_id: id, batch_number: `B-${id}`, expiry_date: far, quantity: 0, cost_price: price / 2, store_id: store }]);
        await call('insert', ['stock_movements', { product_id: id, stock_batch_id: `b-${id}`, movement_type: 'purchase', quantity: units, unit_cost: price / 2, store_id: store }]);
      };
      await product('p-para', 'Paracetamol', 1450, 50, '6001234');
      await product('p-amox', 'Amoxicillin', 2900, 20, '6009999');
      await call('insert', ['customers', { id: 'c-ngozi', first_name: 'Ngozi', last_name: 'Eze', phone: '08030000000', loyalty_points: 0, outstanding_balance: 0, store_id: store }]);
    },
    { store: STORE, users: [ADMIN, CASHIER], far: FAR },
  );
}

/**
 * Opens the check page signed in as `user`, seeding the store on first use.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 */
async function openTill(page, origin, { user = ADMIN, query = '', seeded = false } = {}) {
  if (!seeded) await page.context().addInitScript(recordToasts);
  // Storage is written where no page of the app runs, so none writes its own user back.
  await page.goto(`${origin}/favicon.svg`);
  await page.evaluate((u) => {
    localStorage.setItem('tavim_user', JSON.stringify(u));
    localStorage.setItem('tavim_active_store_id', u.store_id);
  }, seeded ? user : ADMIN);
  if (!seeded) {
    await page.goto(`${origin}/tests/returns-check.html`);
    await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__returnsCheck));
    await seed(page);
    await page.goto(`${origin}/favicon.svg`);
    await page.evaluate((u) => localStorage.setItem('tavim_user', JSON.stringify(u)), user);
  }
  await page.goto(`${origin}/tests/returns-check.html${query}`);
  await page.waitForSelector('[data-product-id="p-para"]', { timeout: 15_000 });
}

/** @param {import('playwright-core').Page} page @param {string} op @param {unknown[]} args */
const call = (page, op, args) => page.evaluate(({ op, args }) => /** @type {any} */ (globalThis).__returnsCheck.call(op, args), { op, args });

/** @param {import('playwright-core').Page} page @param {Array<{ productId: string, quantity: number, unitPrice?: number }>} lines @param {object} [options] */
const sell = (page, lines, options = {}) =>
  /** @type {Promise<any>} */ (page.evaluate(({ lines, options }) => /** @type {any} */ (globalThis).__returnsCheck.sell(lines, options), { lines, options }));

/**
 * Types `text` (and Enter) as real key presses stamped `gap` ms apart, so a loaded machine
 * cannot stretch the gaps the page measures.
 * @param {import('playwright-core').Page} page @param {string} text @param {number} gap
 */
async function typeStamped(page, text, gap, { enter = true } = {}) {
  const cdp = await page.context().newCDPSession(page);
  const start = Date.now() / 1000;
  /** @type {Array<{ key: string, text: string, code?: string, windowsVirtualKeyCode?: number }>} */
  const keys = [...text].map((key) => ({ key, text: key }));
  if (enter) keys.push({ key: 'Enter', text: '\r', code: 'Enter', windowsVirtualKeyCode: 13 });
  for (const [i, key] of keys.entries()) {
    const timestamp = start + (i * gap) / 1000;
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', timestamp, ...key });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', timestamp, key: key.key });
  }
  await cdp.detach();
}

/**
 * Waits until a toast holding `text` (in any case) has been shown since the page opened, even one already gone.
 * @param {import('playwright-core').Page} page @param {string} text
 */
const toastShown = (page, text) =>
  page.waitForFunction((want) => /** @type {string[]} */ (/** @type {any} */ (globalThis).__toasts ?? []).some((t) => t.toLowerCase().includes(want.toLowerCase())), text, {
    timeout: 10_000,
  }).catch(async () => {
    throw new Error(`no toast "${text}"; shown: ${JSON.stringify(await page.evaluate(() => /** @type {any} */ (globalThis).__toasts))}`);
  });

/** Records the text of every toast the page shows. */
function recordToasts() {
  const seen = /** @type {string[]} */ ([]);
  Object.assign(globalThis, { __toasts: seen });
  new MutationObserver(() => {
    for (const toast of Array.from(document.querySelectorAll('[data-sonner-toast]'))) {
      const text = toast.textContent ?? '';
      if (!seen.includes(text)) seen.push(text);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

/** @param {import('playwright-core').Page} page @param {string} productId */
const stockOf = async (page, productId) => /** @type {any[]} */ (await call(page, 'getProductsWithStock', [])).find((p) => p.id === productId)?.stock;

/** @param {import('playwright-core').Page} page @param {string} name */
async function shootBoth(page, name) {
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shotDir, `${name}-1280.png`) });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shotDir, `${name}-390.png`) });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForTimeout(400);
}

/**
 * Runs `body`, keeping a screenshot of the page when it fails.
 * @param {import('playwright-core').Page} page @param {string} name @param {() => Promise<void>} body
 */
async function keepFailure(page, name, body) {
  try {
    await body();
  } catch (error) {
    mkdirSync(shotDir, { recursive: true });
    await page.screenshot({ path: join(shotDir, `failed-${name}.png`) }).catch(() => undefined);
    if (error instanceof Error) error.message = `${error.message.split('\n')[0]} (at ${page.url()})`;
    throw error;
  }
}

/**
 * @param {{ origin: string }} server
 * @param {{ withPage: (body: (page: import('playwright-core').Page) => Promise<void>, options?: any) => Promise<void>, stub: boolean, SkipCheck: new (message: string) => Error }} tools
 */
export function returnsChecks(server, { withPage, stub, SkipCheck }) {
  const needsCore = () => {
    if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
  };
  const sized = { args: ['--window-size=1280,800'] };
  return [
    {
      name: 'returns: a partial return with a discard, then the rest; the sale goes partially refunded, then refunded, and its lines read "Fully returned"',
      run: () =>
        withPage(async (page) => {
          await keepFailure(page, 'partial-return', async () => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize({ width: 1280, height: 800 });
          await openTill(page, server.origin);
          const sale = await sell(page, [{ productId: 'p-para', quantity: 5 }]);
          await page.reload();
          const row = `[data-sale-id="${sale.saleId}"]`;
          await page.click(`${row} button:has-text("Return")`);
          await page.waitForSelector('[data-testid=return-dialog]');
          await page.click('[aria-label="Return Paracetamol" i]');
          await page.fill('[data-testid=return-quantity]', '3');
          await page.fill('[data-testid=discard-quantity]', '1');
          await page.selectOption('[data-testid=discard-reason]', 'Opened / Unsealed');
          await page.waitForSelector('text=2 restock • 1 discard (loss)');
          await page.fill('textarea', 'customer change of mind');
          await page.waitForSelector('[data-testid=return-refund]:has-text("4,350")');
          await shootBoth(page, 'return-dialog');
          await page.click('[data-testid=confirm-return]');
          await page.waitForSelector('[data-testid=return-confirmation]');
          const confirmation = ((await page.textContent('[data-testid=return-confirmation]')) ?? '').toLowerCase();
          for (const part of ['3x Paracetamol', '2 restocked • 1 discarded as loss (Opened / Unsealed)', 'Total Refund:', 'Note: 1 damaged/compromised item(s)', 'Consequences:'])
            expect(confirmation.includes(part.toLowerCase()), `the confirmation lacks "${part}": ${confirmation}`);
          await shootBoth(page, 'return-confirmation');
          await page.click('button:has-text("Yes, Process Return")');
          await toastShown(page, 'Return processed. Refund amount:');
          await toastShown(page, 'Stock Batch updated after return');
          await page.waitForSelector(`${row}[data-status=partially_refunded]`);
          // 50 on the shelf, 5 sold, 2 sound units back; the discard is written off
          expect((await stockOf(page, 'p-para')) === 47, `stock ${await stockOf(page, 'p-para')}`);

          await page.click(`${row} button:has-text("Return")`);
          await page.waitForSelector('text=3 already returned');
          await page.click('[aria-label="Return Paracetamol" i]');
          expect((await page.inputValue('[data-testid=return-quantity]')) === '2', 'the rest did not start at 2');
          await page.click('[data-testid=confirm-return]');
          await page.click('button:has-text("Yes, Process Return")');
          await page.waitForSelector(`${row}[data-status=refunded]`);
          expect((await stockOf(page, 'p-para')) === 49, `stock ${await stockOf(page, 'p-para')}`);
          const refunds = /** @type {any} */ (await call(page, 'getTransactionDetails', [sale.saleId])).returnsData;
          expect(Number(refunds[0]?.total_refunded) === 7250, `refunded ${JSON.stringify(refunds)}`);

          await page.click(`${row} button:has-text("Return")`);
          await page.waitForSelector('text=Fully returned');
          expect(await page.isDisabled('[aria-label="Return Paracetamol" i]'), 'a fully returned line can be ticked');
          await page.click('[data-testid=confirm-return]');
          await toastShown(page, 'Please select at least one item or service to return');
          });
        }, sized),
    },
    {
      name: 'returns: the address return is refused without the right; with it the dialog opens and only its parameter leaves the address',
      run: () =>
        withPage(async (page) => {
          await keepFailure(page, 'address-return', async () => {
          needsCore();
          await page.setViewportSize({ width: 1280, height: 800 });
          await openTill(page, server.origin);
          const sale = await sell(page, [{ productId: 'p-amox', quantity: 1 }]);
          await openTill(page, server.origin, { user: CASHIER, seeded: true, query: `?return_sale=${sale.saleId}&tab=history` });
          await toastShown(page, "You don't have permission to process returns.");
          await page.waitForFunction(() => location.search === '?tab=history');
          expect((await page.$$('[data-testid=return-dialog]')).length === 0, 'the dialog opened without the right');

          await openTill(page, server.origin, { seeded: true, query: '?return_sale=no-such-sale&tab=history' });
          await toastShown(page, 'Could not find that sale.');
          await page.waitForFunction(() => location.search === '?tab=history');

          await openTill(page, server.origin, { seeded: true, query: `?tab=history&return_sale=${sale.saleId}` });
          await page.waitForSelector('[data-testid=return-dialog]');
          await page.waitForFunction(() => location.search === '?tab=history');
          const title = (await page.textContent('[role=dialog]')) ?? '';
          expect(title.includes('Process Return & Refund') && title.includes(`Receipt #${sale.saleId.slice(0, 8).toUpperCase()}`), title.slice(0, 200));
          });
        }, sized),
    },
    {
      name: 'held sales: hold with a customer, recall over a non-empty cart after confirming, then discard',
      run: () =>
        withPage(async (page) => {
          await keepFailure(page, 'held', async () => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize({ width: 1280, height: 800 });
          await openTill(page, server.origin);
          await page.click('[data-product-id="p-para"]');
          await page.click('[data-product-id="p-para"]');
          await page.waitForSelector('[data-line-id="p-para"][data-quantity="2"]');
          await page.selectOption('#customer', 'c-ngozi');
          await page.click('[data-testid=hold-sale]');
          await toastShown(page, 'Transaction held successfully');
          await page.waitForSelector('[data-testid=held-chip]:has-text("1 on hold")');
          expect((await page.$$('[data-line-id]')).length === 0, 'the cart kept its lines');
          expect((await page.inputValue('#customer')) === '', 'the customer stayed selected');

          await page.click('[data-product-id="p-amox"]');
          await page.click('[data-testid=held-transactions-button]');
          await page.waitForSelector('[data-held-id]:has-text("Ngozi Eze")');
          await page.click('[data-held-id] button:has-text("Details")');
          await page.waitForSelector('[data-held-lines]:has-text("Line Items (1)")');
          await shootBoth(page, 'held-dialog');
          await page.click('[data-testid=recall-held]');
          await page.waitForSelector('text=Your current cart has 1 item(s) that will be discarded.');
          await page.click('button:has-text("Recall Sale")');
          await toastShown(page, 'Transaction recalled');
          await page.waitForSelector('[data-line-id="p-para"][data-quantity="2"]');
          expect((await page.$$('[data-line-id="p-amox"]')).length === 0, 'the replaced cart kept its line');
          expect((await page.inputValue('#customer')) === 'c-ngozi', 'the held customer was not selected');
          expect(Number(await call(page, 'getHeldTransactionCount', [])) === 0, 'the recalled sale is still held');

          await page.click('[data-testid=hold-sale]');
          await toastShown(page, 'Transaction held successfully');
          await page.click('[data-testid=held-chip] button:has-text("View")');
          await page.click('[aria-label="Discard held sale"]');
          await page.waitForSelector('text=The held sale for Ngozi Eze will be permanently discarded.');
          await page.click('button:has-text("Discard sale")');
          await toastShown(page, 'Held transaction discarded');
          await page.waitForSelector('text=No held transactions found');
          });
        }, sized),
    },
    {
      name: 'reseller: the panel redeems a commission and a store claim, showing the written values at once',
      run: () =>
        withPage(async (page) => {
          await keepFailure(page, 'reseller', async () => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize({ width: 1280, height: 800 });
          await openTill(page, server.origin);
          const agent = await sell(page, [{ productId: 'p-para', quantity: 3, unitPrice: 1550 }], { markupType: 'reseller' });
          const kept = await sell(page, [{ productId: 'p-para', quantity: 1, unitPrice: 1650 }], { markupType: 'reseller' });
          await page.reload();

          await page.click(`[data-sale-id="${agent.saleId}"] button:has-text("Details")`);
          await page.waitForSelector('[data-testid=reseller-panel]:has-text("Not yet redeemed")');
          const markup = (await page.textContent('[data-testid=reseller-panel]')) ?? '';
          expect(markup.includes('Reseller markup:') && markup.includes('300'), markup);
          await shootBoth(page, 'reseller-panel');
          await page.click('button:has-text("Redeem Commission")');
          await toastShown(page, 'Commission redeemed');
          await page.waitForSelector('[data-testid=reseller-status]:has-text("Commission redeemed on ")');
          const stored = /** @type {any} */ (await call(page, 'getSaleById', [agent.saleId]));
          expect(
            stored.reseller_commission_redeemed === 1 && stored.reseller_commission_redeemed_amount === 30 && stored.reseller_commission_redeemed_by === ADMIN.id,
            `stored ${JSON.stringify(stored).slice(0, 400)}`,
          );
          await page.keyboard.press('Escape');

          await page.click(`[data-sale-id="${kept.saleId}"] button:has-text("Details")`);
          await page.click('button:has-text("Store Claims Markup")');
          await toastShown(page, 'Markup kept as store profit');
          await page.waitForSelector('[data-testid=reseller-status]:has-text("Store kept markup")');
          const claimed = /** @type {any} */ (await call(page, 'getSaleById', [kept.saleId]));
          expect(claimed.reseller_commission_claim_type === 'store_claim' && claimed.reseller_commission_redeemed_amount === 0, JSON.stringify(claimed).slice(0, 400));
          });
        }, sized),
    },
    {
      name: 'scanning: a wedge scan at 20 ms adds the product; keys at 80 ms reach the page and the search box, adding nothing',
      run: () =>
        withPage(async (page) => {
          await keepFailure(page, 'scanning', async () => {
          needsCore();
          await page.setViewportSize({ width: 1280, height: 800 });
          await openTill(page, server.origin);
          await page.click('main', { position: { x: 5, y: 5 } });
          await typeStamped(page, '6001234', 20);
          await toastShown(page, 'Scanned: Paracetamol');
          await page.waitForSelector('[data-line-id="p-para"][data-quantity="1"]');
          const swallowed = /** @type {string[]} */ (await page.evaluate(() => /** @type {any} */ (globalThis).__pageKeys));
          expect(!swallowed.includes('Enter'), `the scan's Enter reached the page: ${swallowed.join(',')}`);

          await page.evaluate(() => /** @type {any} */ (globalThis).__pageKeys.splice(0));
          await page.click('main', { position: { x: 5, y: 5 } });
          await typeStamped(page, '6001234', 80);
          const reached = /** @type {string[]} */ (await page.evaluate(() => /** @type {any} */ (globalThis).__pageKeys));
          expect(reached.join('') === '6001234Enter', `the page saw ${reached.join(',')}`);

          await page.click('#search');
          await typeStamped(page, '6009999', 80, { enter: false });
          expect((await page.inputValue('#search')) === '6009999', `the search box holds ${await page.inputValue('#search')}`);
          expect((await page.$$('[data-line-id]')).length === 1, 'keys typed by a person were taken as a scan');
          });
        }, sized),
    },
  ];
}
