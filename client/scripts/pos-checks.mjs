// @ts-check
// The till (/pos) on its real route in headless Chromium over the worker core, signed in by
// PIN: a whole sale by keyboard at 1280×800 with the rows it stored; the same sale by mouse
// on a phone through the cart drawer with a wedge scan; returns from the history tab and
// from the address; a held sale recalled over a busy cart and discarded; spot sourcing with
// a split; a prescription dispensed from the address; F4 without a customer, Escape closing
// the payment dialog, and a user without the history right. Screenshots of each state.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageDatabaseImage } from './core-hooks.mjs';
import { ada, PIN_FOR_CHECKS, remember, seed } from './frame-checks.mjs';
import { cartLineHas, expect, NO_CLOUD_ERRORS, sqlite, toastShown, withBrowserPage } from './harness.mjs';

export const STORE = 'store-main';
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const FAR = new Date(Date.now() + 800 * 86_400_000).toISOString().slice(0, 10);
export const store = { id: STORE, name: 'Main Street Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0, allow_sale_without_stock: 0 };
// A cashier whose group holds selling but not the sales history.
const bayo = { id: 'user-bayo', first_name: 'Bayo', last_name: 'Ade', username: 'bayo', email: null, role: 'sales_staff', store_id: STORE, permission_group_id: 'grp-till' };

/**
 * A product with one batch holding `units` (none when 0).
 * @param {string} id @param {string} name @param {number} price @param {number} units @param {Record<string, unknown>} [extra]
 */
export const product = (id, name, price, units, extra = {}) => [
  { op: 'insert', args: ['products', { id, name, selling_price: price, reorder_level: 2, store_id: STORE, ...extra }] },
  { op: 'insert', args: ['stock_batches', { id: `b-${id}`, product_id: id, batch_number: `B-${id}`, expiry_date: FAR, quantity: 0, cost_price: price / 2, store_id: STORE }] },
  ...(units > 0
    ? [{ op: 'insert', args: ['stock_movements', { product_id: id, stock_batch_id: `b-${id}`, movement_type: 'purchase', quantity: units, unit_cost: price / 2, store_id: STORE }] }]
    : []),
];

export const catalogue = [
  { op: 'insert', args: ['categories', { id: 'cat-analgesics', name: 'Analgesics', store_id: STORE }] },
  ...product('p-para', 'Paracetamol', 500, 40, { barcode: '6151100000012', category_id: 'cat-analgesics', strength: '500mg' }),
  ...product('p-amox', 'Amoxil', 900, 3, { barcode: '6151100000029', strength: '250mg' }),
  ...product('p-zinc', 'Zinc Tablets', 300, 0, { barcode: '6151100000036' }),
  { op: 'insert', args: ['customers', { id: 'c-ngozi', first_name: 'Ngozi', last_name: 'Eze', phone: '08030000000', loyalty_points: 0, outstanding_balance: 0, is_active: 1, store_id: STORE }] },
  { op: 'insert', args: ['permission_groups', { id: 'grp-till', store_id: STORE, name: 'Till only', based_on_role: 'sales_staff', permissions: '["process_sales","hold_sales"]' }] },
  // As the prescription form stores it: the catalogue's name, which the catalogue keeps in lower case.
  {
    op: 'createPrescription',
    args: [
      { id: 'rx-amox', prescription_number: 'RX-2026-501', patient_name: 'Kemi Ade', doctor_name: 'Dr Okafor', status: 'ready', priority: 'normal', total_cost: 1800, store_id: STORE },
      [{ product_name: 'amoxil', strength: '250mg', dosage: '1 capsule three times daily', quantity: 2, cost: 1800, unit_cost: 900, store_id: STORE }],
    ],
  },
];

/**
 * @param {import('playwright-core').Page} page
 * @param {string} op
 * @param {unknown[]} args
 */
async function core(page, op, args) {
  const reply = await page.evaluate((b) => /** @type {any} */ (globalThis).__tavimorTest.request(b), { op, args });
  if (reply?.answer?.error || reply?.error) throw new Error(`core ${op}: ${JSON.stringify(reply).slice(0, 300)}`);
  return reply?.answer?.result ?? reply?.result;
}

/**
 * Rows of the page's database as it is stored: the worker's image, read by the sqlite3 tool.
 * @param {import('playwright-core').Page} page
 * @param {string} sql
 */
export async function storedRows(page, sql) {
  await core(page, 'getStoreProfile', []);
  const image = await pageDatabaseImage(page);
  expect(image !== null, 'the worker gave no database image');
  const dir = mkdtempSync(join(tmpdir(), 'tavimor-pos-'));
  try {
    const file = join(dir, 'tavimor.db');
    writeFileSync(file, /** @type {Buffer} */ (image));
    return sqlite(file, `.mode json\n${sql}`).trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * @param {{ origin: string }} server
 * @param {() => void} coreHooks
 * @param {string} screenshotDir
 */
export function posChecks(server, coreHooks, screenshotDir) {
  const shots = join(screenshotDir, 'pos');
  /** @param {import('playwright-core').Page} page @param {string} name */
  async function shot(page, name) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `${name}.png`) });
  }
  /** @param {(page: import('playwright-core').Page) => Promise<void>} body */
  function withPage(body) {
    return withBrowserPage(
      async (page) => {
        await seed(page, server.origin, { users: [ada, { ...bayo }], stores: [store], extra: catalogue });
        await body(page);
      },
      // No cloud runs here; a step that cannot happen fails soon rather than after the browser's 30 s.
      { initScripts: [coreHooks], allowedErrors: NO_CLOUD_ERRORS, stepTimeout: 10_000, viewport: WIDE, onFailure: (page) => shot(page, 'failure') },
    );
  }
  /** @param {import('playwright-core').Page} page */
  const tillReady = (page) => page.locator('[data-pos-catalogue] [data-product-id="p-para"]').waitFor({ timeout: 15_000 });

  return [
    {
      name: 'till: a PIN sign-in, then a whole sale by keyboard with a cash and card split; F4 without a customer; Escape closes payment only; returns from the history and the address; screenshots',
      run: () =>
        withPage(async (page) => {
          await remember(page, ada);
          await page.goto(`${server.origin}/pos`);
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor({ timeout: 15_000 });
          await page.locator('input[aria-label="PIN digit 1"]').focus();
          await page.keyboard.type(PIN_FOR_CHECKS);
          await tillReady(page);
          await page.waitForFunction(() => document.activeElement?.id === 'pos-search');
          await shot(page, 'till-empty-1280');

          // Full screen hides the sidebar and follows the browser leaving it.
          await page.locator('[data-testid=pos-fullscreen]').click();
          await page.locator('[data-testid=pos-fullscreen][aria-label="Exit fullscreen"]').waitFor();
          await page.locator('#app-sidebar').waitFor({ state: 'detached' });
          await shot(page, 'till-fullscreen-1280');
          if (await page.evaluate(() => document.fullscreenElement !== null)) await page.evaluate(() => document.exitFullscreen());
          else await page.locator('[data-testid=pos-fullscreen]').click();
          await page.locator('[data-testid=pos-fullscreen][aria-label="Enter fullscreen"]').waitFor();
          await page.locator('#app-sidebar').waitFor();

          // F1, a name, the arrow into the grid, Enter on the card.
          await page.locator('[data-pos-tab-button="products"]').focus();
          await page.keyboard.press('F1');
          await page.waitForFunction(() => document.activeElement?.id === 'pos-search');
          await page.keyboard.type('parac');
          await page.keyboard.press('ArrowDown');
          await page.waitForFunction(() => document.activeElement?.getAttribute('data-product-id') === 'p-para');
          await page.keyboard.press('Enter');
          await cartLineHas(page, 'p-para', 1);

          // F4 without a customer: the message and no dialog.
          await page.keyboard.press('F4');
          await toastShown(page, 'Please select a customer for credit sales');
          expect((await page.locator('[data-testid=payment-dialog]').count()) === 0, 'F4 opened the payment dialog without a customer');

          // Quantity and discount typed into their fields.
          const quantity = page.locator('[data-line-id="p-para"] input[aria-label="Quantity of Paracetamol" i]');
          await quantity.focus();
          await page.keyboard.press('Control+A');
          await page.keyboard.type('3');
          await page.keyboard.press('Tab');
          await cartLineHas(page, 'p-para', 3);
          await page.getByRole('button', { name: '+ Add discount' }).focus();
          await page.keyboard.press('Enter');
          await page.locator('input[aria-label="Discount"]').focus();
          await page.keyboard.press('Control+A');
          await page.keyboard.type('100');
          await page.keyboard.press('Tab');
          await page.locator('[data-testid=charge]', { hasText: '1,400' }).waitFor({ timeout: 10_000 });

          // The customer, chosen from the picker by keyboard.
          await page.locator('[data-testid=customer-trigger]').focus();
          await page.keyboard.press('Enter');
          await page.keyboard.type('Ngozi');
          await page.locator('[data-testid=customer-options] button', { hasText: 'Ngozi Eze' }).focus();
          await page.keyboard.press('Enter');
          await page.locator('[data-testid=customer-trigger]', { hasText: 'Ngozi Eze' }).waitFor({ timeout: 10_000 });
          await shot(page, 'till-cart-1280');

          // Escape with the payment dialog open closes it and asks nothing.
          await page.keyboard.press('F2');
          await page.locator('[data-testid=payment-dialog]').waitFor();
          await page.keyboard.press('Escape');
          await page.locator('[data-testid=payment-dialog]').waitFor({ state: 'detached' });
          await page.waitForTimeout(200);
          expect((await page.getByText('Clear Cart?').count()) === 0, 'Escape asked to clear the cart while closing the payment dialog');
          await cartLineHas(page, 'p-para', 3);

          // F5: a cash part and a card part.
          await page.keyboard.press('F5');
          await page.locator('[data-testid=split-entry]').waitFor();
          await page.getByRole('button', { name: '+ Cash' }).focus();
          await page.keyboard.press('Enter');
          const cash = page.locator('[data-testid=split-row] >> nth=0 >> [aria-label="Split amount"]');
          await cash.focus();
          await page.keyboard.press('Control+A');
          await page.keyboard.type('1000');
          await page.keyboard.press('Tab');
          await page.getByRole('button', { name: '+ Card' }).focus();
          await page.keyboard.press('Enter');
          await page.locator('[data-testid=split-status]', { hasText: 'Fully Covered' }).waitFor({ timeout: 10_000 });
          await shot(page, 'till-payment-split-1280');
          await page.locator('[data-testid=process-payment]').focus();
          await page.keyboard.press('Enter');
          await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).locator('[data-testid=receipt-view]').waitFor({ timeout: 15_000 });
          await shot(page, 'till-sale-completed-1280');
          await page.keyboard.press('Escape');
          await page.locator('[data-testid=receipt-view]').waitFor({ state: 'detached' });
          await page.locator('[data-testid=cart-empty]').waitFor();
          await page.locator('[data-testid=customer-trigger]', { hasText: 'Walk-in customer' }).waitFor();
          // The sold product's card shows its stock after the sale.
          await page.locator('[data-pos-catalogue] [data-product-id="p-para"]', { hasText: '37 left' }).first().waitFor({ timeout: 10_000 });

          const [sale] = JSON.parse(
            await storedRows(page, "SELECT id, transaction_number, customer_id, total_amount, discount_total, payment_method, payment_status, payment_details FROM sales WHERE _deleted = 0 ORDER BY created_at DESC LIMIT 1;"),
          );
          expect(sale?.customer_id === 'c-ngozi' && sale.total_amount === 1400 && sale.discount_total === 100 && sale.payment_method === 'mixed', `sale ${JSON.stringify(sale)}`);
          const splits = JSON.parse(sale.payment_details).splits;
          expect(JSON.stringify(splits.map((/** @type {any} */ s) => [s.method, s.amount])) === '[["cash",1000],["card",400]]', `splits ${JSON.stringify(splits)}`);
          const items = JSON.parse(await storedRows(page, `SELECT product_id, quantity, unit_price FROM sale_items WHERE sale_id = '${sale.id}';`));
          expect(items.length === 1 && items[0].product_id === 'p-para' && items[0].quantity === 3 && items[0].unit_price === 500, `lines ${JSON.stringify(items)}`);

          // A return from the history tab.
          await page.locator('[data-pos-tab-button="history"]').click();
          await page.waitForFunction(() => new URLSearchParams(location.search).get('tab') === 'history');
          const row = page.locator(`[data-sale-row="${sale.transaction_number}"]`);
          await row.waitFor({ timeout: 10_000 });
          await shot(page, 'till-history-1280');
          await row.getByRole('button', { name: 'Return' }).click();
          await page.locator('[data-testid=return-dialog]').waitFor();
          await page.click('[aria-label="Return Paracetamol" i]');
          await page.fill('[data-testid=return-quantity]', '1');
          await page.fill('[data-testid=return-dialog] textarea', 'wrong strength');
          await shot(page, 'till-return-history-1280');
          await page.click('[data-testid=confirm-return]');
          await page.click('button:has-text("Yes, Process Return")');
          await toastShown(page, 'Stock Batch updated after return');
          await page.locator('[data-testid=return-dialog]').waitFor({ state: 'detached' });

          // A return from the address: the dialog opens and the parameter goes, the tab stays.
          await page.goto(`${server.origin}/pos?tab=history&return_sale=${sale.id}`);
          await page.locator('[data-testid=return-dialog]').waitFor({ timeout: 15_000 });
          await page.waitForFunction(() => location.search === '?tab=history');
          await page.getByText('1 already returned').waitFor();
          await shot(page, 'till-return-address-1280');
          await page.click('[aria-label="Return Paracetamol" i]');
          await page.click('[data-testid=confirm-return]');
          await page.click('button:has-text("Yes, Process Return")');
          await page.locator(`[data-sale-row="${sale.transaction_number}"] [data-status]`, { hasText: 'Refunded' }).waitFor({ timeout: 10_000 });
          const stock = (await core(page, 'getProductsWithStock', [])).find((/** @type {any} */ p) => p.id === 'p-para')?.stock;
          expect(stock === 40, `Paracetamol stock ${stock} after selling 3 and taking 3 back`);
        }),
    },
    {
      name: 'till: a sale by mouse on a phone through the cart drawer with a wedge scan at 15 ms gaps; a held sale recalled over a busy cart and discarded; screenshots',
      run: () =>
        withPage(async (page) => {
          await remember(page, ada, [ada], { unlocked: true });
          await page.setViewportSize(NARROW);
          await page.goto(`${server.origin}/pos`);
          await tillReady(page);
          await shot(page, 'till-empty-390');

          // The wedge: a code typed 15 ms apart and Enter, away from any field.
          await page.locator('[data-pos-header] h1').click();
          await page.keyboard.type('6151100000012', { delay: 15 });
          await page.keyboard.press('Enter');
          await toastShown(page, 'Scanned:');
          await page.locator('[data-testid=cart-drawer-count]', { hasText: '1' }).waitFor();

          await page.locator('[data-product-id="p-amox"]').click();
          await page.locator('[data-testid=cart-drawer-count]', { hasText: '2' }).waitFor();
          await page.locator('[data-testid=cart-drawer-bar]').click();
          const drawer = page.getByRole('dialog', { name: 'Cart' });
          await drawer.waitFor();
          await drawer.getByRole('button', { name: 'Increase Paracetamol' }).click();
          await cartLineHas(page, 'p-para', 2);
          await shot(page, 'till-drawer-390');

          // Held, then recalled over a busy cart, then held again and discarded.
          await drawer.locator('[data-testid=hold-sale]').click();
          await page.locator('[data-testid=cart-drawer-count]', { hasText: '0' }).waitFor();
          await page.keyboard.press('Escape');
          await drawer.waitFor({ state: 'detached' });
          await page.locator('[data-product-id="p-para"]').click();
          await page.locator('[data-testid=held-transactions-button]').click();
          const held = page.locator('[data-held-id]').first();
          await held.waitFor();
          await shot(page, 'till-held-390');
          await held.locator('[data-testid=recall-held]').click();
          await page.getByText('Your current cart has 1 item(s) that will be discarded.').waitFor();
          await page.click('button:has-text("Recall Sale")');
          await toastShown(page, 'Transaction recalled');
          await page.locator('[data-testid=cart-drawer-count]', { hasText: '2' }).waitFor();
          await page.locator('[data-testid=cart-drawer-bar]').click();
          await drawer.locator('[data-testid=hold-sale]').click();
          await page.locator('[data-testid=cart-drawer-count]', { hasText: '0' }).waitFor();
          await page.keyboard.press('Escape');
          await drawer.waitFor({ state: 'detached' });
          await page.locator('[data-testid=held-transactions-button]').click();
          await page.click('[aria-label="Discard held sale"]');
          await page.click('button:has-text("Discard sale")');
          await page.getByText('No held transactions found').waitFor({ timeout: 10_000 });
          await page.keyboard.press('Escape');

          // The sale by touch: the product, the drawer, "Charge", card, "Process Payment".
          await page.locator('[data-product-id="p-para"]').click();
          await page.locator('[data-testid=cart-drawer-bar]').click();
          await drawer.locator('[data-testid=charge]').click();
          await page.locator('[data-testid=payment-dialog]').waitFor();
          await page.click('[role=group][aria-label="Payment method"] button:text-is("Card")');
          await shot(page, 'till-payment-390');
          await page.click('[data-testid=process-payment]');
          await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).locator('[data-testid=receipt-view]').waitFor({ timeout: 15_000 });
          await shot(page, 'till-sale-completed-390');
          const [sale] = JSON.parse(await storedRows(page, 'SELECT payment_method, total_amount FROM sales WHERE _deleted = 0;'));
          expect(sale?.payment_method === 'card' && sale.total_amount === 500, `sale ${JSON.stringify(sale)}`);
        }),
    },
    {
      name: 'till: spot sourcing with a split allocation; a prescription dispensed from the address; a user without the history right gets the products tab',
      run: () =>
        withPage(async (page) => {
          await remember(page, ada, [ada], { unlocked: true });
          await page.goto(`${server.origin}/pos`);
          await tillReady(page);

          // An empty shelf with selling beyond stock off: the spot-sourcing dialog.
          await page.locator('[data-product-id="p-zinc"]').click();
          const spot = page.getByRole('dialog', { name: 'Spot Sourcing (External Sourcing)' });
          await spot.waitFor();
          await shot(page, 'till-spot-product-1280');
          await spot.getByRole('button', { name: 'Add to Cart as Spot Sourced' }).click();
          await page.locator('[data-line-id="p-zinc"]', { hasText: 'Spot Sourced' }).waitFor({ timeout: 10_000 });

          // Five units of a product with three on the shelf: sell three, source two outside.
          await core(page, 'update', ['stores', STORE, { allow_sale_without_stock: 1 }]);
          await page.reload();
          await tillReady(page);
          for (let i = 0; i < 5; i++) await page.locator('[data-product-id="p-amox"]').click();
          await cartLineHas(page, 'p-amox', 5);
          await page.locator('[data-line-id="p-amox"]').getByRole('button', { name: /Source outside/ }).click();
          const split = page.getByRole('dialog').filter({ hasText: 'Inventory Allocation (3 on shelf, 5 requested)' });
          await split.waitFor();
          await shot(page, 'till-spot-split-1280');
          await split.getByRole('button', { name: /Save Spot Sourcing/ }).click();
          await page.locator('[data-line-id]', { hasText: 'Spot Sourced' }).nth(1).waitFor({ timeout: 10_000 });
          await shot(page, 'till-spot-lines-1280');
          await page.locator('[data-testid=charge]').click();
          await page.click('[data-testid=process-payment]');
          await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).waitFor({ timeout: 15_000 });
          await page.keyboard.press('Escape');
          const [sold] = JSON.parse(await storedRows(page, 'SELECT notes, payment_details FROM sales WHERE _deleted = 0;'));
          const sourced = JSON.parse(sold.payment_details).spot_sourcing ?? [];
          expect(sourced.some((/** @type {any} */ s) => s.product_id === 'p-amox' && s.quantity === 2), `spot sourcing ${sold.payment_details}`);
          const shelf = (await core(page, 'getProductsWithStock', [])).find((/** @type {any} */ p) => p.id === 'p-amox')?.stock;
          expect(shelf === 0, `Amoxil shelf stock ${shelf} after selling its three`);

          // The prescription from the address: its line, the lock, the parameters gone.
          await core(page, 'insert', ['stock_movements', { product_id: 'p-amox', stock_batch_id: 'b-p-amox', movement_type: 'purchase', quantity: 10, unit_cost: 450, store_id: STORE }]);
          await page.goto(`${server.origin}/pos?dispense_rx=rx-amox`);
          await toastShown(page, 'Prescription loaded into POS');
          await page.locator('[data-testid=prescription-lock]').waitFor();
          await page.locator('[data-line-id="p-amox"]').waitFor();
          await page.waitForFunction(() => location.search === '');
          await page.locator('[data-product-id="p-para"]').click();
          await toastShown(page, 'Cart is locked to this prescription. Edit the prescription to change medications.');
          await shot(page, 'till-prescription-1280');
          await page.locator('[data-testid=charge]').click();
          await page.click('[data-testid=process-payment]');
          await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).waitFor({ timeout: 15_000 });
          const [dispensed] = JSON.parse(await storedRows(page, "SELECT prescription_id FROM sales WHERE prescription_id IS NOT NULL;"));
          expect(dispensed?.prescription_id === 'rx-amox', `prescription sale ${JSON.stringify(dispensed)}`);

          // A cashier without the history right.
          await remember(page, bayo, [bayo], { unlocked: true });
          await page.goto(`${server.origin}/pos?tab=history`);
          await tillReady(page);
          expect((await page.locator('[data-pos-tab-button="history"]').count()) === 0, 'the history tab is offered without its right');
          expect((await page.locator('[data-pos-history]').count()) === 0, 'the history shows without its right');
          await shot(page, 'till-no-history-1280');
        }),
    },
  ];
}
