// @ts-check
// Sales records, expenses and the daily close in headless Chromium over the worker core:
// adding, editing, quick-editing and deleting an expense, a range taken from the address, the
// recent-sales list of a day with its filters and a sale's details with returns, and the daily
// close of a prepared day with its cards, breakdowns, CSV and PDF. Screenshots at 1280×800 and
// 390×844 go to test-output/records.
import { capturePrints, nthPrint } from './print-capture.mjs';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { clientDir, expect } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'records');
const STORE = 'store-1';
const ADMIN = { id: 'u-admin', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'admin', store_id: STORE };
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const MINUS = '\u2212';

const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
/** @param {Date} date */
const localDay = (date) => `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;

/**
 * Today's trading, written through the page's core: sales by every method (a mixed one split
 * over cash and an account's card), lines, a partial return, and expenses.
 * @param {import('playwright-core').Page} page
 */
async function seedDay(page) {
  await page.evaluate(async ({ store, user }) => {
    const { call } = /** @type {any} */ (globalThis).__recordsCheck;
    const today = new Date();
    const at = (/** @type {number} */ hour) => new Date(today.getFullYear(), today.getMonth(), today.getDate(), hour, 15).toISOString();
    const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    await call('insert', ['stores', { id: store, name: 'Main Pharmacy', currency: 'NGN', store_type: 'pharmacy' }]);
    await call('insert', ['users', { id: user.id, first_name: user.first_name, last_name: user.last_name, username: user.username, role: 'admin', store_id: store }]);
    await call('insert', ['payment_accounts', { id: 'acc-a', name: 'Zenith POS', account_type: 'card', store_id: store }]);
    await call('insert', ['products', { id: 'p-para', name: 'Paracetamol 500mg', selling_price: 500, store_id: store }]);
    await call('insert', ['products', { id: 'p-amox', name: 'Amoxicillin 250mg', selling_price: 1000, store_id: store }]);
    /** @param {string} id @param {number} hour @param {string} method @param {number} total @param {unknown} details @param {Array<[string, number, number, number, number | null]>} lines */
    const sale = async (id, hour, method, total, details, lines) => {
      await call('insert', ['sales', {
        id, transaction_number: `TXN-${id.toUpperCase()}`, subtotal: total, total_amount: total, amount_paid: total, payment_method: method,
        payment_details: details === null ? null : JSON.stringify(details), payment_status: 'completed', user_id: user.id,
        transaction_date: at(hour), created_at: at(hour), store_id: store,
      }]);
      let n = 0;
      for (const [product, quantity, unit, cost, list] of lines) {
        await call('insert', ['sale_items', {
          id: `${id}-l${n}`, sale_id: id, product_id: product, quantity, unit_price: unit, list_price: list, cost_price: cost,
          total_price: unit * quantity, created_at: at(hour).replace(/:15:00/, `:15:0${n++}`), store_id: store,
        }]);
      }
    };
    await sale('s-cash', 9, 'cash', 1500, null, [['p-para', 3, 500, 200, 500]]);
    await sale('s-card', 10, 'card', 2000, { accountId: 'acc-a' }, [['p-amox', 2, 1000, 600, null]]);
    await sale('s-mixed', 11, 'mixed', 10000, { splits: [{ method: 'cash', amount: 6000 }, { method: 'card', amount: 4000, accountId: 'acc-a' }] }, [
      ['p-amox', 3, 950, 600, 1000], ['p-amox', 2, 950, 600, 1000], ['p-para', 1, 500, 200, null],
    ]);
    await sale('s-transfer', 12, 'transfer', 800, {}, [['p-para', 2, 400, 200, null]]);
    await call('insert', ['returns', { id: 'r-1', sale_id: 's-mixed', user_id: user.id, reason: 'Wrong strength', total_refunded: 2000, created_at: at(13), store_id: store }]);
    await call('insert', ['return_items', { id: 'ri-1', return_id: 'r-1', product_id: 'p-amox', quantity: 4, unit_price: 500, subtotal: 2000, store_id: store }]);
    await call('insert', ['expenses', { id: 'e-cash', user_id: user.id, category: 'Utilities', description: 'Diesel', amount: 300, date: day, payment_method: 'Cash', store_id: store }]);
    await call('insert', ['expenses', { id: 'e-jan', user_id: user.id, category: 'Rent', description: 'January shop rent', amount: 90000, date: '2026-01-15', payment_method: 'Bank Transfer', store_id: store }]);
    await call('insert', ['expenses', { id: 'e-feb', user_id: user.id, category: 'Salaries', description: 'February wages', amount: 40000, date: '2026-02-03', payment_method: 'Cash', store_id: store }]);
  }, { store: STORE, user: ADMIN });
}

/**
 * Opens a view of the check page signed in as the administrator, with today's trading seeded once.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {string} query
 */
async function openView(page, origin, query) {
  await page.goto(`${origin}/favicon.svg`);
  await page.evaluate((u) => localStorage.setItem('tavim_user', JSON.stringify(u)), ADMIN);
  await page.goto(`${origin}/tests/records-check.html?view=expenses`);
  await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__recordsCheck));
  await seedDay(page);
  await page.goto(`${origin}/tests/records-check.html?${query}`);
}

/**
 * Like `openView`, with `calls` ([operation, arguments] pairs) run through the page's core after
 * the day is seeded.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {string} query
 * @param {Array<[string, unknown[]]>} calls
 */
async function openViewWith(page, origin, query, calls) {
  await openView(page, origin, 'view=expenses');
  await page.evaluate(async (list) => {
    const { call, save } = /** @type {any} */ (globalThis).__recordsCheck;
    for (const [op, args] of list) await call(op, args);
    // The next page opens the stored image: the rows are stored first, not left to the exit
    // flush, which on a loaded machine can still wait behind a store under way as the page goes.
    if (!(await save())) throw new Error('the seeded rows were not stored');
  }, calls);
  await page.goto(`${origin}/tests/records-check.html?${query}`);
}

/** @param {import('playwright-core').Page} page @param {string} selector */
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => (n.textContent ?? '').replace(/\s+/g, ' ').trim()));

/** @param {import('playwright-core').Page} page @param {string} title */
async function cardValue(page, title) {
  const card = page.locator('[data-close-cards] [role=button]', { hasText: title }).first();
  return ((await card.textContent()) ?? '').replace(/\s+/g, ' ');
}

/**
 * @param {{ origin: string }} server
 * @param {{ withPage: (body: (page: import('playwright-core').Page) => Promise<void>, options?: any) => Promise<void>, stub: boolean, SkipCheck: new (message: string) => Error }} tools
 */
export function recordsChecks(server, { withPage, stub, SkipCheck }) {
  const needsCore = () => {
    if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
  };
  return [
    {
      name: 'records · expenses: add with a spread preview, edit, quick edit, delete, and a range from the address',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize(WIDE);
          await openView(page, server.origin, 'view=expenses');
          await page.waitForSelector('[data-expense-row="e-feb"]', { timeout: 15_000 });

          await page.click('button:has-text("Add Expense")');
          await page.fill('#expense-description', 'Quarter rent');
          await page.fill('#expense-amount', '1e999');
          await page.click('button:has-text("Save Expense")');
          await page.waitForSelector('text=Amount must be greater than zero');
          await page.fill('#expense-amount', '90000');
          await page.fill('#expense-months', '3');
          const preview = (await page.textContent('[data-spread-preview]')) ?? '';
          expect(preview.startsWith('Reports will count') && preview.includes('/month for 3 months starting'), `preview: ${preview}`);
          await page.screenshot({ path: join(shotDir, 'expense-dialog-1280x800.png') });
          await page.click('button:has-text("Save Expense")');
          await page.waitForSelector('text=Expense added successfully');
          await page.waitForSelector('[data-expense-table] tr:has-text("Quarter rent")');

          // Edit through the detail view.
          await page.click('[data-expense-table] tr:has-text("Quarter rent")');
          await page.waitForSelector('[data-expense-detail]');
          await page.click('[data-expense-detail] button:has-text("Edit")');
          await page.fill('#expense-amount', '96000');
          await page.click('button:has-text("Update Expense")');
          await page.waitForSelector('text=Expense updated successfully');
          await page.waitForSelector('[data-expense-table] tr:has-text("Quarter rent"):has-text("96,000")');

          // Quick edit of amount and category in the table.
          const row = page.locator('[data-expense-row="e-feb"]');
          await row.locator('button[aria-label="Quick edit"]').click();
          await row.locator('input[aria-label=Amount]').fill('45000');
          await row.locator('select[aria-label=Category]').selectOption('Other');
          await row.locator('button:has-text("Save")').click();
          await page.waitForSelector('[data-expense-row="e-feb"]:has-text("45,000"):has-text("Other")');
          await page.screenshot({ path: join(shotDir, 'expenses-1280x800.png') });

          // Delete through the detail view.
          await page.click('[data-expense-row="e-feb"]');
          await page.click('[data-expense-detail] button:has-text("Delete")');
          await page.waitForSelector('[data-expense-detail]', { state: 'detached' });
          await page.click('[role=alertdialog] button:has-text("Delete")');
          await page.waitForSelector('text=Expense deleted');
          await page.waitForSelector('[data-expense-row="e-feb"]', { state: 'detached' });

          // One day from the address: only that day's expenses, and the day in the figures.
          await page.goto(`${server.origin}/tests/records-check.html?view=expenses&from=2026-01-15`);
          await page.waitForSelector('[data-expense-row="e-jan"]');
          const ids = await page.$$eval('[data-expense-row]', (rows) => rows.map((r) => r.getAttribute('data-expense-row')));
          expect(ids.join(',') === 'e-jan', `rows of 15 January: ${ids.join(',')}`);
          const figures = (await page.textContent('[data-expense-figures]')) ?? '';
          expect(figures.includes('15/01/2026') && figures.includes('Counted in range'), `figures: ${figures}`);
          await page.setViewportSize(NARROW);
          await page.goto(`${server.origin}/tests/records-check.html?view=expenses`);
          await page.waitForSelector('[data-expense-cards]');
          await page.screenshot({ path: join(shotDir, 'expenses-390x844.png') });
        }),
    },
    {
      name: 'records · expenses: a long table draws only the rows near its view',
      run: () =>
        withPage(async (page) => {
          needsCore();
          await page.setViewportSize(WIDE);
          /** @type {Array<[string, unknown[]]>} */
          const expenses = Array.from({ length: 50 }, (_, i) => [
            'insert',
            ['expenses', { id: `e-long-${i}`, user_id: ADMIN.id, category: 'Supplies', description: `Bags ${i}`, amount: 100 + i, date: '2025-06-01', payment_method: 'Cash', store_id: STORE }],
          ]);
          await openViewWith(page, server.origin, 'view=expenses', expenses);
          await page.waitForSelector('[data-expense-row]', { timeout: 15_000 });
          const drawn = await page.$$eval('[data-expense-row]', (rows) => rows.length);
          expect(drawn > 0 && drawn < 50, `rows drawn of the first 50: ${drawn}`);
          await page.$eval('[data-expense-scroller]', (node) => node.scrollTo(0, node.scrollHeight));
          await page.waitForFunction(() => {
            const rows = document.querySelectorAll('[data-expense-row]');
            return rows.length > 0 && rows.length < 50 && !document.querySelector('[data-expense-row="e-cash"]');
          });
        }),
    },
    {
      name: 'records · recent sales: a day of sales with filters, and the details of a sale with returns',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize(WIDE);
          await openView(page, server.origin, 'view=recent');
          await page.waitForSelector('[data-sale-row="TXN-S-MIXED"]', { timeout: 15_000 });
          const all = await page.$$eval('[data-sale-row]', (rows) => rows.map((r) => r.getAttribute('data-sale-row')));
          expect(all.join(',') === 'TXN-S-TRANSFER,TXN-S-MIXED,TXN-S-CARD,TXN-S-CASH', `today's sales, newest first: ${all.join(',')}`);
          const headings = await texts(page, '[data-recent-sales-list] .tracking-wide');
          expect(headings.join(',') === 'TODAY', `groups: ${headings.join(',')}`);
          const figures = (await page.textContent('[data-recent-sales]')) ?? '';
          expect(figures.includes('Today\'s transactions') && figures.includes('Today\'s refunds'), 'the day\'s figures are shown');

          await page.selectOption('select[aria-label=Payment]', 'Card');
          await page.waitForFunction(() => document.querySelectorAll('[data-sale-row]').length === 1);
          expect((await page.getAttribute('[data-sale-row]', 'data-sale-row')) === 'TXN-S-CARD', 'the card filter');
          await page.selectOption('select[aria-label=Payment]', 'All');
          await page.fill('input[placeholder="Search receipt, customer, or item"]', 'amoxicillin');
          await page.waitForFunction(() => document.querySelectorAll('[data-sale-row]').length === 2);
          await page.fill('input[placeholder="Search receipt, customer, or item"]', '');

          await page.click('[data-sale-row="TXN-S-MIXED"]');
          await page.waitForSelector('[data-transaction-details]');
          const header = (await page.textContent('[data-details-header]')) ?? '';
          expect(header.startsWith('Reference: TXN-S-MIXED') && header.includes('Sold by Ada Obi'), `header: ${header}`);
          const lines = await texts(page, '[data-lines-table] [data-line]');
          expect(lines[0]?.includes('(-3 returned)') === true && lines[1]?.includes('(-1 returned)') === true, `returned units dealt over lines: ${lines.join(' | ')}`);
          expect(lines[0]?.includes(`list ₦1,000 · ${MINUS}₦50 each`) === true, `list price note: ${lines[0]}`);
          const summary = (await page.textContent('[data-summary-grid]')) ?? '';
          expect(summary.includes('Walk-in') && summary.includes('refunded') && summary.includes('Total Profit'), `summary: ${summary}`);
          await page.screenshot({ path: join(shotDir, 'transaction-details-1280x800.png') });
          await page.setViewportSize(NARROW);
          await page.waitForSelector('[data-lines-cards]');
          await page.screenshot({ path: join(shotDir, 'transaction-details-390x844.png') });
        }),
    },
    {
      name: 'records · details dialog: a stored sale printed as a receipt, and a credit sale paid through "Record Payment"',
      run: () =>
        withPage(async (page) => {
          needsCore();
          await page.setViewportSize(WIDE);
          const at = new Date().toISOString();
          await openViewWith(page, server.origin, 'view=recent', [
            ['insert', ['customers', { id: 'c-bola', first_name: 'Bola', last_name: 'Ade', outstanding_balance: 3000, store_id: STORE }]],
            ['insert', ['sales', {
              id: 's-credit', transaction_number: 'TXN-S-CREDIT', customer_id: 'c-bola', subtotal: 3000, total_amount: 3000, amount_paid: 500,
              payment_method: 'credit', payment_status: 'partial', user_id: ADMIN.id, transaction_date: at, created_at: at, store_id: STORE,
            }]],
            ['insert', ['sale_items', { id: 's-credit-l0', sale_id: 's-credit', product_id: 'p-amox', quantity: 3, unit_price: 1000, cost_price: 600, total_price: 3000, created_at: at, store_id: STORE }]],
          ]);
          await page.waitForSelector('[data-sale-row="TXN-S-CREDIT"]', { timeout: 15_000 });
          await page.click('[data-sale-row="TXN-S-CREDIT"]');
          await page.waitForSelector('[data-transaction-details]');

          // The print frame receives the stored sale's receipt.
          await capturePrints(page);
          await page.click('button:has-text("Print Receipt")');
          const printed = (await nthPrint(page)).text;
          expect(/amoxicillin/i.test(printed) && printed.includes('3,000'), `the stored sale's receipt is printed: ${printed.slice(0, 300)}`);

          await page.click('button:has-text("Record Payment")');
          await page.waitForSelector('#payment-amount');
          expect((await page.inputValue('#payment-amount')) === '2500', 'the amount still owed on the sale is offered');
          const dialog = (await page.textContent('[role=dialog]:has(#payment-amount)')) ?? '';
          expect(dialog.includes("Payments settle this customer's oldest outstanding sale first") && dialog.includes('Bola Ade'), `payment dialog: ${dialog}`);
          await page.fill('#payment-amount', '1000');
          await page.click('#record-payment-save');
          await page.waitForSelector('text=Payment recorded successfully');
          const after = await page.evaluate(async () => {
            const { call } = /** @type {any} */ (globalThis).__recordsCheck;
            return { balance: (await call('getCustomerBalance', ['c-bola']))[0].balance, sale: await call('getSaleById', ['s-credit']) };
          });
          expect(after.balance === 2000 && after.sale.amount_paid === 1500, `balance and sale after the payment: ${JSON.stringify(after)}`);
        }),
    },
    {
      name: 'records · daily close: cards and breakdowns of a prepared day, the CSV rows and name, and a PDF download',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await page.setViewportSize(WIDE);
          await openView(page, server.origin, 'view=reports&tab=daily_close');
          await page.waitForSelector('[data-top-products] table', { timeout: 15_000 });
          // Sales 14,300, a refund of 2,000 of the mixed sale: 1,200 out of cash, 800 out of the card account.
          expect((await cardValue(page, 'Total Sales')).includes('12,300'), `total: ${await cardValue(page, 'Total Sales')}`);
          expect((await cardValue(page, 'Cash Expected')).includes('6,300'), `cash: ${await cardValue(page, 'Cash Expected')}`);
          expect((await cardValue(page, 'Total Refunds')).includes('2,000'), 'refunds');
          const breakdown = await texts(page, '[data-payment-breakdown] [data-payment-line]');
          expect(breakdown.includes('↳ Zenith POS₦5,200'), `payment breakdown: ${breakdown.join(' | ')}`);
          await page.screenshot({ path: join(shotDir, 'daily-close-1280x800.png') });

          await page.click('[data-close-cards] [role=button]:has-text("Net Cash Expected")');
          const net = await texts(page, '[data-breakdown] [data-breakdown-line]');
          expect(net.join(' | ') === `Cash taken in sales₦7,500 | Cash refunded on returns${MINUS}₦1,200 | Cash expenses paid outView in Expenses${MINUS}₦300`, `net cash: ${net.join(' | ')}`);
          expect(((await page.textContent('[data-breakdown-total]')) ?? '').includes('₦6,000'), 'net cash total');
          await page.keyboard.press('Escape');
          await page.click('[data-close-cards] [role=button]:has-text("Profit before expenses (Est.)")');
          const profit = await texts(page, '[data-breakdown] [data-breakdown-line]');
          expect(profit.some((line) => line.startsWith('Cost of goods sold, minus returned stock') && line.includes(MINUS)), `profit: ${profit.join(' | ')}`);
          await page.keyboard.press('Escape');

          await page.click('[data-close-cards] [role=button]:has-text("Total Refunds")');
          await page.waitForSelector('[data-day-refund="TXN-S-MIXED"]');
          expect(((await page.textContent('[data-day-refund="TXN-S-MIXED"]')) ?? '').includes('Wrong strength'), 'the refund reason');
          await page.keyboard.press('Escape');

          const today = new Date();
          const [csv] = await Promise.all([page.waitForEvent('download'), page.click('button:has-text("Export CSV")')]);
          expect(csv.suggestedFilename() === `Daily_Close_Report_${today.toISOString().slice(0, 10)}.csv`, `CSV name ${csv.suggestedFilename()}`);
          const rows = readFileSync(/** @type {string} */ (await csv.path()), 'utf8').split('\n');
          for (const want of ['Daily Close Report', 'Total Net Sales,12300', 'Total Refunds,2000', 'Cash Expected (gross),6300', 'Cash Expenses Paid Out,300', 'Net Cash Expected,6000', '  - Zenith POS,5200', 'PARACETAMOL 500MG,6,2800'])
            expect(rows.includes(want), `CSV row ${JSON.stringify(want)} missing: ${rows.join(' / ')}`);

          const [pdf] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), page.click('button:has-text("Export PDF")')]);
          expect(pdf.suggestedFilename() === `DailyClose_${localDay(today)}.pdf`, `PDF name ${pdf.suggestedFilename()}`);
          const head = readFileSync(/** @type {string} */ (await pdf.path())).subarray(0, 4).toString('latin1');
          expect(head === '%PDF', `the PDF starts with ${JSON.stringify(head)}`);

          const [backup] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), page.click('button:has-text("Download Local Backup")')]);
          expect(/^tavimor_backup_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.tvr$/.test(backup.suggestedFilename()), `backup name ${backup.suggestedFilename()}`);
          const file = readFileSync(/** @type {string} */ (await backup.path())).subarray(0, 15).toString('latin1');
          expect(file === 'SQLite format 3', `the backup is a database file: ${JSON.stringify(file)}`);
          await page.waitForSelector('text=Backup downloaded successfully');

          await page.setViewportSize(NARROW);
          await page.screenshot({ path: join(shotDir, 'daily-close-390x844.png'), fullPage: true });
        }),
    },
  ];
}
