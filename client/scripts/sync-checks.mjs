// @ts-check
// Browser-mode checks of the shipped page's real sync engine against a local cloud the check
// starts: a signed-in tab gets a sale a native till pushed and shows a refusal for good; a sale
// held, recalled and charged syncs and reaches a fresh profile restored from the cloud; the sync
// widget shows a failing cloud until a run succeeds.
import bcrypt from 'bcryptjs';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { clientDir, expect, invokeNative, nativeCli, sqlite, useCloudAt, withBrowserPage } from './harness.mjs';
import { PIN_FOR_CHECKS, remember, seed } from './frame-checks.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const cloudBinary = process.env.TAVIMOR_LOCAL_CLOUD || resolve(clientDir, '..', 'build', 'local-cloud', 'tavimor-local-cloud');
const PASSWORD = 'correct horse battery';
const pinHash = bcrypt.hashSync(PIN_FOR_CHECKS, 10);

/** @typedef {Awaited<ReturnType<typeof startLocalCloud>>} Cloud */
/** @typedef {{ email: string, token: string, storeId: string, storeName: string, userId: string, accountId: string }} Account */

/**
 * @param {string} api
 * @param {string} path
 * @param {unknown} body
 * @param {Record<string, string>} [headers]
 */
async function post(api, path, body, headers = {}) {
  const response = await fetch(`${api}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${path}: ${response.status} ${JSON.stringify(answer).slice(0, 200)}`);
  return answer;
}

/**
 * A business as another device registered it: its store and administrator live in the cloud.
 * @param {Cloud} cloud
 * @param {string} name
 * @returns {Promise<Account>}
 */
async function registerAccount(cloud, name) {
  const email = `${name}-${Date.now()}@example.test`;
  const storeName = `${name} pharmacy`;
  const answer = await post(cloud.apiUrl, '/register', {
    email, password: PASSWORD, store_name: storeName, store_type: 'pharmacy', first_name: 'Ada', last_name: 'Obi', username: name, pin: pinHash,
  });
  return { email, token: answer.token, storeId: answer.store_id, storeName, userId: String(answer.user.id), accountId: answer.user.account_id };
}

/**
 * A native till of the same account (the command-line core on its own database file) records a
 * sale and pushes it: the core prepares and shapes the batch, this script only carries it.
 * @param {Cloud} cloud
 * @param {Account} account
 */
function nativeTill(cloud, account) {
  const dir = mkdtempSync(join(tmpdir(), 'tavimor-native-till-'));
  const run = { id: `native-run-${Date.now()}`, storeId: account.storeId };
  /**
   * Each call runs in a process of its own, so the store is stated first every time.
   * @param {Array<{ op: string, args: unknown[] }>} calls
   * @returns {any[]} the calls' results
   */
  const invoke = (calls) =>
    invokeNative(dir, [{ op: 'initDatabase', args: [{ legacyClearedFlag: null }] }, { op: 'setActiveStoreId', args: [account.storeId] }, ...calls])
      .slice(2)
      .map((answer) => answer.result);
  return {
    dir,
    /** @param {string} saleId */
    async pushSale(saleId) {
      const at = new Date().toISOString();
      invoke([
        {
          op: 'insert',
          args: ['sales', { id: saleId, transaction_number: 'TXN-00000000C0DE', subtotal: 42.5, total_amount: 42.5, amount_paid: 50, payment_method: 'cash', transaction_date: at }],
        },
      ]);
      const device = { 'X-Device-Id': 'TVR-NATIVE0001', 'X-Store-Id': account.storeId };
      const { token } = await post(cloud.apiUrl, '/login', { email: account.email, password: PASSWORD, device_id: 'TVR-NATIVE0001' }, device);
      const [prepared] = invoke([{ op: 'preparePush', args: [true, run, null] }]);
      for (const batch of prepared.batches) {
        const [shaped] = invoke([{ op: 'shapePushBatch', args: [batch] }]);
        const answer = await post(
          cloud.apiUrl,
          `/app/sync/push?manual=1`,
          { changes: shaped.changes, ...prepared.reports, sync_command_results: [] },
          { ...device, 'X-Sync-Run-Id': run.id, Authorization: `Bearer ${token}` },
        );
        const [settled] = invoke([{ op: 'applyPushAnswer', args: [shaped, answer] }]);
        expect(settled.batchFailed === false, `the native push failed: ${JSON.stringify(answer).slice(0, 300)}`);
      }
      const [left] = invoke([{ op: 'getPendingSyncItems', args: [true] }]);
      expect(left.length === 0, `${left.length} rows left in the native till's queue`);
    },
    close: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/**
 * Runs SQL over the page's database as the worker holds it now.
 * @param {import('playwright-core').Page} page
 * @param {string} sql
 */
async function pageSql(page, sql) {
  const bytes = await page.evaluate(async () => {
    const reply = await /** @type {any} */ (globalThis).__tavimorTest.request({ control: 'getDatabaseBinary' });
    const image = reply?.answer?.result ?? reply?.result ?? reply?.value;
    let text = '';
    for (const byte of new Uint8Array(image)) text += String.fromCharCode(byte);
    return btoa(text);
  });
  const dir = mkdtempSync(join(tmpdir(), 'tavimor-page-image-'));
  try {
    const file = join(dir, 'page.db');
    writeFileSync(file, Buffer.from(bytes, 'base64'));
    return sqlite(file, sql).trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * @param {{ origin: string }} server
 * @param {new (message: string) => Error} SkipCheck
 * @param {() => void} coreHooks
 * @param {string} screenshotDir
 */
export function syncChecks(server, SkipCheck, coreHooks, screenshotDir) {
  const shots = join(screenshotDir, 'sync');

  /**
   * A fresh profile whose cloud address is the check's own cloud; page errors and unexpected
   * console errors fail the check.
   * @param {(page: import('playwright-core').Page, cloud: Cloud) => Promise<void>} body
   * @param {{ allowedErrors?: RegExp[] }} [options]
   */
  async function withCloudPage(body, options = {}) {
    await withCloud((cloud, inProfile) => inProfile((page) => body(page, cloud), options));
  }

  /**
   * One cloud for the whole check; each `inProfile` call is a fresh browser profile pointed at it.
   * @param {(cloud: Cloud, inProfile: (body: (page: import('playwright-core').Page) => Promise<void>, options?: { allowedErrors?: RegExp[] }) => Promise<void>) => Promise<void>} body
   */
  async function withCloud(body) {
    if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
    const cloud = await startLocalCloud({ binary: cloudBinary });
    try {
      // A cloud that holds the suggestions the run fetches, as the real one does: no error answers.
      await cloud.admin('POST', '/system-configs', { key: 'global_suggestions', value: { drugs: [] } });
      await body(cloud, (inner, options = {}) =>
        withBrowserPage(inner, {
          initScripts: [[useCloudAt, cloud.apiUrl], coreHooks],
          allowedErrors: options.allowedErrors,
          viewport: { width: 1280, height: 800 },
          debugVariable: 'SYNC_CHECK_DEBUG',
        }),
      );
    } finally {
      await cloud.stop();
    }
  }

  /**
   * @param {import('playwright-core').Page} page
   * @param {string} op
   * @param {unknown[]} args
   */
  async function pageCore(page, op, args) {
    const reply = await page.evaluate((b) => /** @type {any} */ (globalThis).__tavimorTest.request(b), { op, args });
    if (reply?.answer?.error || reply?.error) throw new Error(`core ${op}: ${JSON.stringify(reply).slice(0, 300)}`);
    return reply?.answer?.result ?? reply?.result;
  }

  /**
   * Signs the page in as the account's administrator with the cloud's rows already on the
   * device, as after a restore.
   * @param {import('playwright-core').Page} page
   * @param {Account} account
   * @param {{ store?: Record<string, unknown>, delivered?: boolean }} [options]
   */
  async function signedIn(page, account, { store = {}, delivered = true } = {}) {
    const user = { id: account.userId, first_name: 'Ada', last_name: 'Obi', username: 'ada', email: account.email, role: 'admin', store_id: null };
    await seed(page, server.origin, {
      stores: [{ id: account.storeId, name: account.storeName, store_type: 'pharmacy', auto_sync_enabled: 1, auto_sync_interval: 30, ...store }],
      users: [user],
      delivered,
    });
    await remember(page, user, [user], { unlocked: true, token: account.token, extra: { tavim_active_store_id: account.storeId } });
  }

  // A run against the local cloud takes well under a second; a loaded machine can stretch it many times over.
  const SYNC_STEP_MS = 45_000;

  /** @param {import('playwright-core').Page} page @param {string} text */
  const waitForToast = (page, text) =>
    page
      .waitForFunction((t) => Array.from(document.querySelectorAll('[data-sonner-toast]')).some((n) => n.textContent?.includes(t)), text, {
        timeout: SYNC_STEP_MS,
      })
      .catch(async () => {
        const shown = await page.evaluate(() => Array.from(document.querySelectorAll('[data-sonner-toast]'), (n) => n.textContent));
        const outcome = await page.evaluate(() => localStorage.getItem('tavim_last_sync_outcome'));
        throw new Error(`no toast "${text}"; toasts ${JSON.stringify(shown)}; last outcome ${outcome}`);
      });

  /** @param {import('playwright-core').Page} page */
  const outcomeAt = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tavim_last_sync_outcome') ?? 'null')?.at ?? null);

  /**
   * Waits for the run under way (the store provider's at start) and then runs one from the
   * sidebar widget, to its recorded outcome.
   * @param {import('playwright-core').Page} page
   */
  async function syncNow(page) {
    await page
      .waitForFunction(() => localStorage.getItem('tavim_last_sync_outcome') !== null, null, { timeout: SYNC_STEP_MS })
      .catch(() => {
        throw new Error('the run at start recorded no outcome');
      });
    for (let attempt = 1; ; attempt++) {
      const before = await outcomeAt(page);
      await page.evaluate(() => document.querySelectorAll('[data-sonner-toast]').forEach((n) => n.setAttribute('data-check-seen', '')));
      await page.locator('#app-sidebar [data-sync-state]').first().click();
      await page
        .waitForFunction((at) => JSON.parse(localStorage.getItem('tavim_last_sync_outcome') ?? 'null')?.at !== at, before, { timeout: SYNC_STEP_MS })
        .catch(() => {
          throw new Error('the widget\'s run recorded no new outcome');
        });
      // A click while another run is under way is ignored by design, and that run's outcome is
      // not the click's: a run of the widget's own always ends with a toast.
      const ours = await page
        .waitForFunction(() => document.querySelector('[data-sonner-toast]:not([data-check-seen])') !== null, null, { timeout: 3_000 })
        .then(() => true, () => false);
      if (ours || attempt === 3) return;
    }
  }

  /**
   * Sets a fresh profile up from the account's cloud data, as a new device does, onto the dashboard.
   * @param {import('playwright-core').Page} page
   * @param {Account} account
   */
  async function restoreFromCloud(page, account) {
    await page.goto(`${server.origin}/login?tab=setup&step=cloud`);
    await page.getByText('Cloud Restore').waitFor({ timeout: 20_000 });
    await page.focus('#cloud-restore-email');
    await page.keyboard.type(account.email);
    await page.focus('#cloud-restore-password');
    await page.keyboard.type(PASSWORD);
    await page.focus('#start-cloud-sync');
    await page.keyboard.press('Enter');
    await page.waitForURL('**/dashboard', { timeout: 30_000 });
  }

  /** @param {import('playwright-core').Page} page */
  const sidebarState = (page) => page.locator('#app-sidebar [data-sync-state]').first().getAttribute('data-sync-state');

  return [
    {
      name: 'sync: a sale held, recalled and charged syncs, and a fresh profile restoring the account gets it',
      run: () =>
        withCloud(async (cloud, inProfile) => {
          const account = await registerAccount(cloud, 'heldsale');
          /** @type {string} */
          let saleId = '';
          await inProfile(async (page) => {
            await signedIn(page, account, { store: { vat_percentage: 0, allow_sale_without_stock: 0, currency: 'NGN' } });
            // Made on this till, so its first sync sends it with the sale.
            const far = new Date(Date.now() + 800 * 86_400_000).toISOString().slice(0, 10);
            await pageCore(page, 'insert', ['products', { id: 'p-held', name: 'Paracetamol', selling_price: 500, store_id: account.storeId }]);
            await pageCore(page, 'insert', [
              'stock_batches',
              { id: 'b-held', product_id: 'p-held', batch_number: 'B-1', expiry_date: far, quantity: 0, cost_price: 250, store_id: account.storeId },
            ]);
            await pageCore(page, 'insert', [
              'stock_movements',
              { product_id: 'p-held', stock_batch_id: 'b-held', movement_type: 'purchase', quantity: 10, unit_cost: 250, store_id: account.storeId },
            ]);
            await page.goto(`${server.origin}/pos`);
            await page.locator('[data-pos-catalogue] [data-product-id="p-held"]').waitFor({ timeout: 20_000 });

            await page.locator('[data-pos-catalogue] [data-product-id="p-held"]').click();
            await page.locator('[data-testid=hold-sale]').click();
            await page.locator('[data-testid=cart-empty]').waitFor({ timeout: 10_000 });
            await page.locator('[data-testid=held-transactions-button]').click();
            const held = page.locator('[data-held-id]').first();
            await held.waitFor({ timeout: 10_000 });
            await held.locator('[data-testid=recall-held]').click();
            await page.locator('[data-line-id="p-held"]').waitFor({ timeout: 10_000 });
            await page.keyboard.press('Escape');
            await page.locator('[data-testid=charge]').click();
            await page.locator('[data-testid=payment-dialog]').waitFor();
            await page.click('[role=group][aria-label="Payment method"] button:text-is("Card")');
            await page.click('[data-testid=process-payment]');
            await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).locator('[data-testid=receipt-view]').waitFor({ timeout: 15_000 });
            await page.keyboard.press('Escape');
            saleId = await pageSql(page, 'SELECT id FROM sales');
            expect(/^[0-9a-f-]{36}$/.test(saleId), `the till holds sales ${JSON.stringify(saleId)}`);

            await syncNow(page);
            await waitForToast(page, 'Sync completed successfully');
            const left = await pageSql(page, 'SELECT count(*) FROM _sync_queue');
            expect(left === '0', `${left} changes left in the queue after the sync`);
          });

          // The cloud holds the sale, and the held sale as a whole row marked deleted.
          const heldRows = /** @type {any[]} */ (await cloud.admin('GET', `/rows?account_id=${account.accountId}&table=held_transactions`));
          expect(
            heldRows.length === 1 && Number(heldRows[0]._deleted) === 1 && typeof heldRows[0].items_json === 'string',
            `the cloud's held sales: ${JSON.stringify(heldRows).slice(0, 400)}`,
          );
          const sales = /** @type {any[]} */ (await cloud.admin('GET', `/rows?account_id=${account.accountId}&table=sales`));
          expect(sales.map((row) => row.id).join() === saleId, `the cloud's sales: ${JSON.stringify(sales.map((row) => row.id))}`);

          await inProfile(async (page) => {
            await restoreFromCloud(page, account);
            await page.waitForFunction(() => JSON.parse(localStorage.getItem('tavim_last_sync_outcome') ?? 'null')?.success === true, null, {
              timeout: SYNC_STEP_MS,
            });
            const restored = await pageSql(page, 'SELECT id FROM sales');
            expect(restored === saleId, `the restored profile holds sales ${JSON.stringify(restored)}`);
            const live = await pageSql(page, 'SELECT count(*) FROM held_transactions WHERE _deleted = 0');
            expect(live === '0', `the restored profile shows ${live} held sale(s)`);
          });
        }),
    },
    {
      name: 'sync: the sync widget shows the failure while the cloud answers 500, says why on a click, and is back to normal after',
      run: () =>
        withCloudPage(
          async (page, cloud) => {
            const account = await registerAccount(cloud, 'failing');
            await signedIn(page, account);
            await page.goto(`${server.origin}/dashboard`);
            await page.locator('#app-sidebar [data-sync-state]').first().waitFor({ timeout: 20_000 });
            await syncNow(page);
            await waitForToast(page, 'Sync completed successfully');
            expect((await sidebarState(page)) === 'active', `the widget shows ${await sidebarState(page)} after a good run`);

            await cloud.admin('POST', '/scripts', { path: '/api/v1/app/sync/pull', action: 'status', status: 500, times: 100 });
            await syncNow(page);
            await waitForToast(page, 'Scripted failure.');
            await page.waitForFunction(() => document.querySelector('#app-sidebar [data-sync-state]')?.getAttribute('data-sync-state') === 'error', null, {
              timeout: SYNC_STEP_MS,
            });
            await page.mouse.move(700, 300);
            await page.waitForTimeout(800);
            mkdirSync(shots, { recursive: true });
            await page.screenshot({ path: join(shots, 'widget-failing-cloud-1280.png') });
            // A page opened afresh still shows the failure, before any run of its own.
            await page.reload();
            await page.locator('#app-sidebar [data-sync-state="error"]').first().waitFor({ timeout: 20_000 });

            await cloud.admin('DELETE', '/scripts');
            await syncNow(page);
            await waitForToast(page, 'Sync completed successfully');
            await page.waitForFunction(() => document.querySelector('#app-sidebar [data-sync-state]')?.getAttribute('data-sync-state') === 'active', null, {
              timeout: SYNC_STEP_MS,
            });
          },
          { allowedErrors: [/Failed to load resource/, /API request failed/, /Sync failed/, /Pull sync failed/, /Scripted failure/] },
        ),
    },
    {
      name: 'sync: a signed-in browser tab gets the sale a native till pushed, and shows a refusal for good as a toast',
      run: () =>
        withCloudPage(async (page, cloud) => {
          try {
            nativeCli();
          } catch (error) {
            throw new SkipCheck(error instanceof Error ? error.message : String(error));
          }
          const account = await registerAccount(cloud, 'browsertill');
          await signedIn(page, account);
          await page.goto(`${server.origin}/dashboard`);
          await page.locator('#app-sidebar [data-sync-state]').first().waitFor({ timeout: 20_000 });

          const till = nativeTill(cloud, account);
          try {
            await till.pushSale('sale-from-the-native-till');
          } finally {
            till.close();
          }
          await syncNow(page);
          await waitForToast(page, 'Sync completed successfully');
          const sale = await pageSql(page, "SELECT id, total_amount, store_id FROM sales");
          expect(sale === `sale-from-the-native-till|42.5|${account.storeId}`, `the tab holds ${JSON.stringify(sale)}`);

          const customer = await page.evaluate(async (storeId) => {
            const reply = await /** @type {any} */ (globalThis).__tavimorTest.request({ op: 'insert', args: ['customers', { first_name: 'Kemi', store_id: storeId }] });
            return reply?.answer?.result ?? reply?.result;
          }, account.storeId);
          await syncNow(page);
          await page.evaluate(async (id) => {
            await /** @type {any} */ (globalThis).__tavimorTest.request({ op: 'update', args: ['customers', id, { first_name: 'Kemi A.' }] });
          }, customer);
          await cloud.admin('POST', '/push', { refusals: [{ table_name: 'customers', record_id: customer, reason: 'version_conflict' }] });
          await syncNow(page);
          const notice = "A change to a customer could not be saved because the record changed since this edit. The server's current version was kept.";
          await waitForToast(page, notice);
          // Away from the sidebar, once the toasts have settled.
          await page.mouse.move(700, 300);
          await page.waitForTimeout(800);
          mkdirSync(shots, { recursive: true });
          await page.screenshot({ path: join(shots, 'refusal-for-good-toast-1280.png') });
          const conflicts = await pageSql(page, `SELECT reason FROM _sync_conflicts WHERE record_id = '${customer}'`);
          expect(conflicts === 'version_conflict', `conflict records: ${JSON.stringify(conflicts)}`);
        }, {
          // The tab's own background run can finish its health check between the native till's
          // push and the tab's next pull; it reports the gap and the next run closes it.
          allowedErrors: [/Sync health check found this device behind the server/],
        }),
    },
    {
      name: 'sync: a fresh profile restores a cloud account, lands signed in as its administrator, locks and unlocks with the PIN',
      run: () =>
        withCloudPage(async (page, cloud) => {
          const account = await registerAccount(cloud, 'restored');
          await restoreFromCloud(page, account);
          await waitForToast(page, 'Account ready! The rest of your data will keep syncing in the background.');
          const user = await page.evaluate(() => JSON.parse(localStorage.getItem('tavim_user') ?? 'null'));
          expect(user?.id === account.userId, `signed in as ${JSON.stringify(user)}`);
          // The first download's run, and the store provider's after sign-in, end well.
          await page.waitForFunction(() => JSON.parse(localStorage.getItem('tavim_last_sync_outcome') ?? 'null')?.success === true, null, { timeout: 20_000 });
          const stores = await pageSql(page, 'SELECT id FROM stores');
          expect(stores === account.storeId, `the device holds stores ${JSON.stringify(stores)}`);

          await page.keyboard.press('Control+l');
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor({ timeout: 10_000 });
          await page.keyboard.type(PIN_FOR_CHECKS);
          await page.locator('#lock-overlay').waitFor({ state: 'detached', timeout: 15_000 });
          expect(new URL(page.url()).pathname === '/dashboard', `unlocked onto ${page.url()}`);
        }),
    },
  ];
}
