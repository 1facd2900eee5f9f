// @ts-check
// Browser checks of the signed-in frame: guards, the lock before the first paint, the menus,
// the sync-status widget driven by a scripted sync run (the check page tests/frame-check.html),
// the bell and the banner against a real local cloud, and screenshots of the frame.
import bcrypt from 'bcryptjs';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pageDatabaseImage } from './core-hooks.mjs';
import { clientDir, databaseImage, expect, NO_CLOUD_ERRORS, putDatabaseImage, sqlite, useCloudAt, withBrowserPage } from './harness.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const cloudBinary = process.env.TAVIMOR_LOCAL_CLOUD || resolve(clientDir, '..', 'build', 'local-cloud', 'tavimor-local-cloud');
const PIN = '2468';
const pinHash = bcrypt.hashSync(PIN, 10);

export const PIN_FOR_CHECKS = PIN;

const store = { id: 'store-main', name: 'Main Street Pharmacy', store_type: 'pharmacy', auto_sync_enabled: 1, auto_sync_interval: 15 };
export const ada = { id: 'user-ada', first_name: 'Ada', last_name: 'Obi', username: 'ada', email: null, role: 'admin', store_id: null };
const bayo = { id: 'user-bayo', first_name: 'Bayo', last_name: 'Ade', username: 'bayo', email: null, role: 'sales_staff', store_id: null };

/**
 * @param {import('playwright-core').Page} page
 * @param {Record<string, unknown>} body
 */
async function core(page, body) {
  const reply = await page.evaluate((b) => /** @type {any} */ (globalThis).__tavimorTest.request(b), body);
  if (reply?.answer?.error || reply?.error) throw new Error(`core ${JSON.stringify(body).slice(0, 80)}: ${JSON.stringify(reply).slice(0, 300)}`);
  return reply?.answer?.result ?? reply?.result;
}

/** @param {import('playwright-core').Page} page */
const databaseReady = (page) =>
  page.waitForFunction(() => performance.getEntriesByName('tavimor:database-ready').length > 0, null, { timeout: 20_000 });

/**
 * Opens the start page, writes the store and users through the page's own core, optionally
 * delivers every queued row (as a sync would), and keeps the image.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {{ users?: object[], stores?: object[], delivered?: boolean, extra?: Array<{op: string, args: unknown[]}> }} [options]
 */
export async function seed(page, origin, { users = [ada], stores = [store], delivered = true, extra = [] } = {}) {
  await page.goto(`${origin}/`);
  await databaseReady(page);
  for (const row of stores) await core(page, { op: 'insert', args: ['stores', row] });
  for (const user of users) await core(page, { op: 'insert', args: ['users', { ...user, pin: pinHash, is_active: 1 }] });
  for (const call of extra) await core(page, call);
  if (delivered) {
    const queued = await core(page, { op: 'getPendingSyncItems', args: [true] });
    await core(page, { op: 'markSynced', args: [queued.map((/** @type {any} */ q) => q.id), []] });
  }
  await core(page, { control: 'flush' });
}

/**
 * Storage of a device that remembers `user` (and `recent`), as after a sign-in.
 * @param {import('playwright-core').Page} page
 * @param {object} user
 * @param {object[]} recent
 * @param {{ unlocked?: boolean, token?: string | null, extra?: Record<string, string> }} [options]
 */
export async function remember(page, user, recent = [user], { unlocked = false, token = null, extra = {} } = {}) {
  await page.evaluate(
    ({ user, recent, unlocked, token, extra }) => {
      localStorage.setItem('tavim_user', JSON.stringify(user));
      localStorage.setItem('tavim_active_store_id', 'store-main');
      localStorage.setItem('tavim_recent_users', JSON.stringify(recent.map((u) => ({ ...u, last_login: new Date().toISOString() }))));
      if (unlocked) sessionStorage.setItem('tavim_session_authenticated', '1');
      else sessionStorage.removeItem('tavim_session_authenticated');
      if (token) localStorage.setItem('auth_token', token);
      for (const [key, value] of Object.entries(extra)) localStorage.setItem(key, value);
    },
    { user, recent, unlocked, token, extra },
  );
}

/**
 * Runs `sql` on the page's database where no operation writes (a device-local count draft):
 * the image out of the worker, the statement by the sqlite3 tool, the image back into
 * IndexedDB, and the worker reloads it.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {string} sql
 */
async function editDatabase(page, origin, sql) {
  await core(page, { control: 'flush' });
  const image = await pageDatabaseImage(page);
  expect(image !== null, 'the worker gave no database image');
  const dir = mkdtempSync(join(tmpdir(), 'tavimor-frame-'));
  try {
    const file = join(dir, 'tavimor.db');
    writeFileSync(file, /** @type {Buffer} */ (image));
    sqlite(file, sql);
    await putDatabaseImage(page, origin, databaseImage(file));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const reloaded = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.request({ control: 'rehydrate' }));
  expect(reloaded?.value === true, `the worker did not reload the edited database: ${JSON.stringify(reloaded)}`);
}

/** @param {import('playwright-core').Page} page */
const syncLabel = (page) => page.locator('#app-sidebar [data-sync-state]').first();

/**
 * @param {import('playwright-core').Page} page
 * @param {string} state
 */
async function waitSyncState(page, state) {
  try {
    await page.waitForFunction((want) => document.querySelector('#app-sidebar [data-sync-state]')?.getAttribute('data-sync-state') === want, state, {
      timeout: 10_000,
    });
  } catch {
    throw new Error(`sync widget shows ${await syncLabel(page).getAttribute('data-sync-state').catch(() => 'nothing')} instead of ${state}`);
  }
}

/** Seed calls that give the store its permission groups ahead of the first sign-in. */
const seededPermissionGroups = [
  { op: 'setActiveStoreId', args: ['store-main'] },
  { op: 'ensurePermissionGroupsSeeded', args: [] },
];

/**
 * Waits for the run a linked page makes by itself at start, so a click that follows is not
 * ignored as a second run.
 * @param {import('playwright-core').Page} page
 */
function startRunDone(page) {
  return page.waitForFunction(() => {
    const check = /** @type {any} */ (globalThis).__frameCheck;
    return check?.runs.length > 0 && !check.running;
  }, null, { timeout: 15_000 });
}

/**
 * A manual run from the sidebar widget, once no other run (the store provider's) is under way.
 * @param {import('playwright-core').Page} page
 */
async function runNow(page) {
  await page.waitForFunction(() => !(/** @type {any} */ (globalThis).__frameCheck.running), null, { timeout: 10_000 });
  await syncLabel(page).click();
}

/**
 * @param {{ origin: string }} server
 * @param {new (message: string) => Error} SkipCheck
 * @param {() => void} coreHooks
 * @param {string} screenshotDir
 */
export function frameChecks(server, SkipCheck, coreHooks, screenshotDir) {
  const shots = join(screenshotDir, 'frame');
  /**
   * @param {(page: import('playwright-core').Page, context: import('playwright-core').BrowserContext) => Promise<void>} body
   * @param {{ viewport?: { width: number, height: number }, allowedErrors?: RegExp[] }} [options]
   */
  function withPage(body, options = {}) {
    return withBrowserPage(body, {
      initScripts: [coreHooks],
      allowedErrors: [...NO_CLOUD_ERRORS, ...(options.allowedErrors ?? [])],
      viewport: options.viewport ?? { width: 1280, height: 800 },
      debugVariable: 'FRAME_CHECK_DEBUG',
    });
  }
  /**
   * @param {import('playwright-core').Page} page
   * @param {string} name
   */
  async function shot(page, name) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `${name}.png`) });
  }
  const checkPage = (/** @type {string} */ path) => `${server.origin}/tests/frame-check.html?path=${encodeURIComponent(path)}`;
  const realEnginePage = (/** @type {string} */ path) => `${checkPage(path)}&engine=real`;

  /**
   * The check page with the page's own sync engine against a local cloud started for the check.
   * @param {(page: import('playwright-core').Page, cloud: Awaited<ReturnType<typeof startLocalCloud>>) => Promise<void>} body
   * @param {{ allowedErrors?: RegExp[] }} [options]
   */
  function withRealEngine(body, options = {}) {
    return withLocalCloud((cloud) =>
      withPage(async (page) => {
        await page.addInitScript(useCloudAt, cloud.apiUrl);
        await body(page, cloud);
      }, options),
    );
  }

  /**
   * A local cloud for the check, holding the suggestions every sync run fetches (a linked page
   * syncs at start), stopped afterwards.
   * @param {(cloud: Awaited<ReturnType<typeof startLocalCloud>>) => Promise<void>} body
   */
  async function withLocalCloud(body) {
    if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
    const cloud = await startLocalCloud({ binary: cloudBinary });
    try {
      await cloud.admin('POST', '/system-configs', { key: 'global_suggestions', value: { drugs: [] } });
      await body(cloud);
    } finally {
      await cloud.stop();
    }
  }

  /**
   * A cloud account's token for this device: an account-wide administrator whose account holds
   * no store yet, so the till's own store goes up with its first push.
   * @param {Awaited<ReturnType<typeof startLocalCloud>>} cloud
   */
  async function cloudToken(cloud) {
    const email = `frame-engine-${Date.now()}@example.test`;
    await cloud.admin('POST', '/users', { email, password: 'correct horse battery' });
    const reply = await fetch(`${cloud.apiUrl}/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: 'correct horse battery', device_id: 'TVR-FRAMECHECK' }),
    });
    const { token } = await reply.json();
    expect(typeof token === 'string', 'no token from the local cloud');
    return /** @type {string} */ (token);
  }

  /** @param {import('playwright-core').Page} page @param {string} op @param {unknown[]} args */
  const pageCall = (page, op, args) => page.evaluate(([o, a]) => /** @type {any} */ (globalThis).__frameCheck.core.call(o, a), /** @type {const} */ ([op, args]));

  /** Pushes that carried changes, and every pull, the cloud has seen so far. */
  const traffic = async (/** @type {Awaited<ReturnType<typeof startLocalCloud>>} */ cloud) => {
    const pushes = await cloud.requests('/api/v1/app/sync/push');
    return {
      pushes: pushes.filter((/** @type {any} */ r) => Array.isArray(r.body?.changes) && r.body.changes.length > 0).length,
      pulls: (await cloud.requests('/api/v1/app/sync/pull')).length,
    };
  };

  /**
   * Waits until no sync request has reached the cloud for `ms` (a run's own writes may set off
   * one follow-up run 2 s after it).
   * @param {Awaited<ReturnType<typeof startLocalCloud>>} cloud
   * @param {import('playwright-core').Page} page
   */
  async function quiet(cloud, page, ms = 3_000) {
    const until = Date.now() + 30_000;
    let before = JSON.stringify(await traffic(cloud));
    while (Date.now() < until) {
      await page.waitForTimeout(ms);
      const now = JSON.stringify(await traffic(cloud));
      const idle = await page.evaluate(() => !(/** @type {any} */ (globalThis).__frameCheck.engine?.isSyncing()));
      if (now === before && idle) return;
      before = now;
    }
    throw new Error('the sync runs never stopped');
  }

  /**
   * Waits until the engine is idle with nothing queued.
   * @param {import('playwright-core').Page} page
   */
  async function settled(page) {
    await page.waitForFunction(
      async () => {
        const check = /** @type {any} */ (globalThis).__frameCheck;
        return check.engine && !check.engine.isSyncing() && (await check.core.call('getSyncQueueCount', [])) === 0;
      },
      null,
      { timeout: 20_000, polling: 200 },
    );
  }

  return [
    {
      name: 'frame: no user goes from /pos to /login; a till inspection goes to /inspect',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin);
          await page.goto(`${server.origin}/pos`);
          await page.waitForURL((url) => url.pathname === '/login', { timeout: 10_000 });
          await remember(page, ada, [ada], { unlocked: true });
          await page.evaluate(() =>
            sessionStorage.setItem('tavim_till_inspection', JSON.stringify({ sessionId: 's', hardExpiresAt: '2999-01-01T00:00:00.000Z', idleExpiresAt: '2999-01-01T00:00:00.000Z' })),
          );
          await page.goto(`${server.origin}/pos`);
          await page.waitForURL((url) => url.pathname === '/inspect', { timeout: 10_000 });
        }),
    },
    {
      name: 'frame: a fresh load locks before the page; wrong and right PIN; Ctrl+L; tiles; "Someone else"',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin, { users: [ada, bayo] });
          await remember(page, ada);
          // Any frame of the page drawn before the unlock is recorded.
          await page.addInitScript(() => {
            const seen = { page: false, lock: false };
            Object.assign(globalThis, { __pageSeen: seen });
            new MutationObserver(() => {
              if (document.querySelector('#lock-overlay')) seen.lock = true;
              if (!seen.lock && document.querySelector('[data-empty-page], #customers-page')) seen.page = true;
            }).observe(document, { childList: true, subtree: true });
          });
          await page.goto(`${server.origin}/customers`);
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor({ timeout: 15_000 });
          expect((await page.locator('[data-empty-page], #customers-page').count()) === 0, 'the page is drawn under the lock');
          await shot(page, 'lock-overlay-1280');
          await page.keyboard.type('1111');
          await page.getByText('Incorrect PIN. Please try again.').waitFor({ timeout: 15_000 });
          await page.locator('input[aria-label="PIN digit 1"]').focus();
          await page.keyboard.type(PIN);
          await page.locator('[data-empty-page], #customers-page').waitFor({ state: 'attached', timeout: 15_000 });
          expect(!(await page.evaluate(() => /** @type {any} */ (globalThis).__pageSeen.page)), 'the page was drawn before the unlock');
          await page.keyboard.press('Control+l');
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor({ timeout: 5_000 });
          expect((await page.locator('[data-empty-page], #customers-page').count()) === 0, 'the page stays drawn after Ctrl+L');

          await remember(page, ada, [ada, bayo]);
          await page.reload();
          await page.getByText('Bayo', { exact: false }).first().waitFor({ timeout: 15_000 });
          expect((await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).count()) === 0, 'several users should open on the tiles');
          await page.getByText('Someone else', { exact: false }).first().click();
          await page.waitForURL((url) => url.pathname === '/login' && url.search === '?mode=new', { timeout: 10_000 });
        }),
    },
    {
      name: 'frame: a non-admin sees only the store name; an admin switches store, asked first over a count draft',
      run: () =>
        withPage(async (page) => {
          const second = { ...store, id: 'store-two', name: 'Harbour Road' };
          await seed(page, server.origin, { users: [ada, bayo], stores: [store, second] });
          await remember(page, bayo, [bayo], { unlocked: true });
          await page.goto(`${server.origin}/dashboard`);
          const name = page.locator('#store-switcher');
          await name.waitFor({ timeout: 15_000 });
          await page.locator('#store-switcher', { hasText: 'Main Street Pharmacy' }).waitFor({ timeout: 10_000 });
          expect((await name.evaluate((el) => el.tagName)) === 'SPAN', 'a non-admin got a store menu');

          await remember(page, ada, [ada], { unlocked: true });
          await page.reload();
          await page.locator('button#store-switcher').click({ timeout: 15_000 });
          await page.locator('[data-store-id="store-two"]').click();
          await page.waitForFunction(() => localStorage.getItem('tavim_active_store_id') === 'store-two', null, { timeout: 10_000 });
          await page.locator('#store-switcher', { hasText: 'Harbour Road' }).waitFor({ timeout: 10_000 });

          // An unfinished count on this device for the active store: the switch asks first.
          await editDatabase(
            page,
            server.origin,
            `INSERT INTO stock_audit_drafts (store_id, user_id, items_json, updated_at)
               VALUES ('store-two', 'user-ada', '[{"product_id":"p1","counted":3}]', '2026-12-16T08:00:00.000Z');`,
          );
          await page.locator('button#store-switcher').click();
          await page.locator('[data-store-id="store-main"]').click();
          await page.getByRole('heading', { name: 'Stock Audit in Progress', exact: true }).waitFor({ timeout: 15_000 });
          const asked = await page.locator('[role="alertdialog"]').textContent();
          expect(asked?.includes('You have an unfinished stock audit in progress for Harbour Road.') === true, `question: ${asked}`);
          await page.getByRole('button', { name: 'Stay Here' }).click();
          await page.locator('[role="alertdialog"]').waitFor({ state: 'detached' });
          expect((await page.evaluate(() => localStorage.getItem('tavim_active_store_id'))) === 'store-two', 'the store changed after "Stay Here"');
        }),
    },
    {
      name: 'frame: the inventory badge adds low, out-of-stock, expired and expiring-soon stock, "99+" above 99',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin);
          await remember(page, ada, [ada], { unlocked: true, extra: { sidebar_collapsed: 'false' } });
          await page.goto(`${server.origin}/dashboard`);
          const inventory = page.locator('#tour-nav-inventory');
          await inventory.waitFor({ timeout: 15_000 });
          /** @param {number} from @param {number} count */
          const emptyProducts = (from, count) => `
            WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${from + count - 1})
            INSERT INTO products (id, name, selling_price, reorder_level, is_active, store_id)
              SELECT 'empty-' || i, 'Empty ' || i, 10, 5, 1, 'store-main' FROM n;`;
          // Two out of stock, one low, one batch expired, one expiring within the store's 90 days.
          await editDatabase(
            page,
            server.origin,
            `${emptyProducts(1, 2)}
             INSERT INTO products (id, name, selling_price, reorder_level, is_active, store_id) VALUES
               ('low', 'Low', 10, 5, 1, 'store-main'), ('dated', 'Dated', 10, 0, 1, 'store-main');
             INSERT INTO stock_batches (id, product_id, quantity, cost_price, is_active, expiry_date, store_id) VALUES
               ('b-low', 'low', 2, 1, 1, NULL, 'store-main'),
               ('b-old', 'dated', 4, 1, 1, '2001-01-01', 'store-main'),
               ('b-soon', 'dated', 4, 1, 1, date('now', '+10 days'), 'store-main');`,
          );
          await page.reload();
          await page.locator('#tour-nav-inventory', { hasText: '5' }).waitFor({ timeout: 15_000 });
          expect((await inventory.textContent()) === 'Inventory5', `badge: ${await inventory.textContent()}`);
          await editDatabase(page, server.origin, emptyProducts(3, 95));
          await page.reload();
          await page.locator('#tour-nav-inventory', { hasText: '99+' }).waitFor({ timeout: 15_000 });
        }),
    },
    {
      name: 'frame: "Log out completely" with pending rows asks first and "Stay signed in" keeps everything',
      run: () =>
        withPage(async (page) => {
          // Groups seeded ahead, so signing in adds no rows after the dialog has counted them.
          await seed(page, server.origin, { delivered: true, extra: seededPermissionGroups });
          await core(page, { op: 'insert', args: ['customers', { first_name: 'Kemi' }] });
          await core(page, { op: 'insert', args: ['customers', { first_name: 'Tolu' }] });
          await core(page, { control: 'flush' });
          await remember(page, ada, [ada], { unlocked: true });
          await page.goto(`${server.origin}/dashboard`);
          await page.locator('#app-sidebar #user-menu-trigger').waitFor({ timeout: 15_000 });
          await page.locator('#app-sidebar #user-menu-trigger').click({ timeout: 15_000 });
          await page.getByText('Log out completely').click();
          await page.getByText('Unsynced Changes Detected').waitFor({ timeout: 5_000 });
          const text = await page.locator('[role="alertdialog"]').textContent();
          const pending = await core(page, { op: 'getSyncQueueCount', args: [] });
          expect(pending >= 2 && text?.includes(`You have ${pending} offline transactions pending sync.`) === true, `${pending} pending; dialog: ${text}`);
          await shot(page, 'exit-dialog-1280');
          await page.getByRole('button', { name: 'Stay signed in' }).click();
          await page.locator('[role="alertdialog"]').waitFor({ state: 'detached' });
          const kept = await page.evaluate(() => [localStorage.getItem('tavim_user') !== null, localStorage.getItem('tavim_recent_users') !== null]);
          expect(kept[0] && kept[1], `storage after staying: ${kept}`);
          expect(new URL(page.url()).pathname === '/dashboard', `left for ${page.url()}`);
        }),
    },
    {
      name: 'frame: the sync widget shows Not Linked, Not Backed Up, Cloud Active, Syncing..., Offline and Sync Error',
      run: () =>
        withPage(
          async (page, context) => {
            // The store's permission groups are seeded and delivered before the page opens, so
            // signing in queues nothing of its own.
            await seed(page, server.origin, { extra: seededPermissionGroups });
            await remember(page, ada, [ada], { unlocked: true });
            await page.goto(checkPage('/dashboard'));
            await waitSyncState(page, 'unlinked');
            expect((await syncLabel(page).textContent())?.includes('Not Linked') === true, 'label');

            // Through the page's own client, whose writes tell the widget at once.
            await pageCall(page, 'insert', ['customers', { first_name: 'Kemi' }]);
            await waitSyncState(page, 'pending');
            expect((await syncLabel(page).textContent())?.includes('Not Backed Up') === true, 'no token with rows is not backed up');

            await page.evaluate(() => localStorage.setItem('auth_token', 'scripted'));
            // The check page again: a reload would open the shipped app at the replaced address.
            await page.goto(checkPage('/dashboard'));
            // A linked page syncs once at start, delivering the row; the next one waits for the widget.
            await startRunDone(page);
            await pageCall(page, 'insert', ['customers', { first_name: 'Tolu' }]);
            await waitSyncState(page, 'pending');
            await runNow(page);
            await waitSyncState(page, 'active');
            expect((await syncLabel(page).textContent())?.includes('Cloud Active') === true, 'label');
            await shot(page, 'sidebar-collapsed-1280');

            await page.evaluate(() => (/** @type {any} */ (globalThis).__frameCheck.script.result = 'hang'));
            await runNow(page);
            await waitSyncState(page, 'syncing');
            await page.evaluate(() => {
              const check = /** @type {any} */ (globalThis).__frameCheck;
              check.script.result = { success: true, pushed: 0, pulled: 0, error: null, refusal: null };
              check.release();
            });
            await waitSyncState(page, 'active');

            await context.setOffline(true);
            await waitSyncState(page, 'offline');
            await context.setOffline(false);
            await waitSyncState(page, 'active');

            await page.evaluate(() => {
              /** @type {any} */ (globalThis).__frameCheck.script.result = { success: false, pushed: 0, pulled: 0, error: 'The cloud could not be reached.', refusal: null };
            });
            await runNow(page);
            await waitSyncState(page, 'error');
          },
          { allowedErrors: [/Sync failed/] },
        ),
    },
    {
      name: 'frame: a 401 run opens "Connection Expired" once; a store refusal toasts its switch action',
      run: () =>
        withPage(
          async (page) => {
            await seed(page, server.origin);
            await remember(page, ada, [ada], { unlocked: true, token: 'scripted' });
            await page.goto(checkPage('/dashboard'));
            await waitSyncState(page, 'active');
            // The scripted answer is for the widget's run, not the page's own run at start.
            await startRunDone(page);
            await page.evaluate(() => (/** @type {any} */ (globalThis).__frameCheck.script.result = 'throw401'));
            await runNow(page);
            await page.getByText('Connection Expired').waitFor({ timeout: 5_000 });
            expect((await page.getByText('Connection Expired').count()) === 1, 'more than one dialog for one run');
            await page.getByRole('button', { name: 'Dismiss for now' }).click();
            await page.getByText('Connection Expired').waitFor({ state: 'detached' });

            await page.evaluate(() => {
              /** @type {any} */ (globalThis).__frameCheck.script.result = {
                success: false,
                pushed: 0,
                pulled: 0,
                error: 'This store is no longer available to your account.',
                refusal: { storeId: 'store-main', accessibleStores: [{ id: 'store-x', name: 'Harbour Road' }], storeDeleted: false, reassignedStore: null },
              };
            });
            await runNow(page);
            await page.getByText('Switch to Harbour Road to keep syncing.').waitFor({ timeout: 5_000 });
            await page.getByRole('button', { name: 'Switch to Harbour Road' }).waitFor({ timeout: 5_000 });
          },
          { allowedErrors: [/Sync failed/] },
        ),
    },
    {
      name: 'frame: bell and banner against the local cloud: warning only in the banner, success only in the bell, read state per store',
      run: () =>
        withLocalCloud(async (cloud) => {
          await withPage(async (page) => {
            await page.addInitScript(useCloudAt, cloud.apiUrl);
            await seed(page, server.origin);
            const registered = await page.evaluate(async (api) => {
              const reply = await fetch(`${api}/register`, {
                method: 'POST',
                headers: { 'content-type': 'application/json' },
                body: JSON.stringify({
                  first_name: 'Ada', last_name: 'Obi', email: `frame-${Date.now()}@example.test`, username: 'ada', pin: `$2b$10$${'a'.repeat(53)}`,
                  password: 'correct horse battery', store_name: 'Main Street Pharmacy', store_type: 'pharmacy', phone: '0800',
                }),
              });
              return reply.json();
            }, cloud.apiUrl);
            const token = registered.token ?? registered.data?.token;
            expect(typeof token === 'string', `register answer ${JSON.stringify(registered).slice(0, 200)}`);
            await cloud.admin('POST', '/announcements', { id: 'b-warn', type: 'warning', title: 'Maintenance tonight', message: 'Sync pauses at 23:00' });
            await cloud.admin('POST', '/announcements', { id: 'b-danger', type: 'danger', title: 'Card payments down', message: 'Take cash' });
            await cloud.admin('POST', '/announcements', { id: 'b-ok', type: 'success', title: 'New receipts layout', message: 'Try it' });
            await remember(page, ada, [ada], { unlocked: true, token });
            await page.goto(`${server.origin}/dashboard`);
            const banner = page.locator('#announcement-banner');
            await banner.waitFor({ timeout: 15_000 });
            expect((await banner.textContent())?.includes('Maintenance tonight') === true, `banner: ${await banner.textContent()}`);
            expect((await banner.textContent())?.includes('1 / 2') === true, 'position');
            await shot(page, 'banner-two-broadcasts-1280');
            await page.locator('#notification-bell').click();
            await page.locator('[data-bell-item="broadcast-b-ok"]').waitFor({ timeout: 5_000 });
            expect((await page.locator('[data-bell-item="broadcast-b-warn"]').count()) === 0, 'a warning reached the bell');
            await page.locator('[data-bell-item="broadcast-b-ok"]').click();
            const stored = await page.evaluate(() => localStorage.getItem('tavimor.readBroadcastIds.store-main'));
            expect(stored === '["broadcast-b-ok"]', `read list ${stored}`);
            const otherStore = await page.evaluate(() => localStorage.getItem('tavimor.readBroadcastIds.store-two'));
            expect(otherStore === null, 'read state leaked to another store');
            const requests = await cloud.admin('GET', '/requests');
            const alerts = requests.filter((/** @type {any} */ r) => r.path === '/api/v1/alerts');
            expect(alerts.length >= 1, 'a linked till never asked for /alerts');
          });
          await withPage(async (page) => {
            await page.addInitScript(useCloudAt, cloud.apiUrl);
            await seed(page, server.origin);
            await remember(page, ada, [ada], { unlocked: true });
            const before = (await cloud.admin('GET', '/requests')).length;
            await page.goto(`${server.origin}/dashboard`);
            await page.locator('#notification-bell').waitFor({ timeout: 15_000 });
            await page.waitForTimeout(1_000);
            const after = (await cloud.admin('GET', '/requests')).slice(before);
            expect(!after.some((/** @type {any} */ r) => r.path === '/api/v1/alerts'), 'an unlinked till asked for /alerts');
          });
        }),
    },
    {
      name: 'frame: screenshots of the sidebar, the More drawer and dark mode at 1280×800 and 390×844',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin);
          await remember(page, ada, [ada], { unlocked: true, extra: { sidebar_collapsed: 'false' } });
          await page.goto(`${server.origin}/dashboard`);
          await page.locator('#app-sidebar[data-collapsed]').waitFor({ state: 'detached', timeout: 15_000 });
          // Shot once the administrator's items and the store's name are in.
          const settled = async () => {
            await page.locator('#tour-nav-settings').waitFor({ timeout: 15_000 });
            await page.locator('#store-switcher', { hasText: 'Main Street Pharmacy' }).waitFor({ timeout: 15_000 });
          };
          await settled();
          await shot(page, 'sidebar-expanded-light-1280');
          await page.evaluate(() => localStorage.setItem('tavimor-ui-theme', 'dark'));
          await page.reload();
          await settled();
          await shot(page, 'sidebar-expanded-dark-1280');
          await page.locator('#tour-nav-collapse').click();
          await page.locator('#app-sidebar[data-collapsed]').waitFor();
          expect((await page.evaluate(() => localStorage.getItem('sidebar_collapsed'))) === 'true', 'collapse not stored');
          await page.mouse.move(900, 400);
          await shot(page, 'sidebar-collapsed-dark-1280');

          await page.setViewportSize({ width: 390, height: 844 });
          await page.evaluate(() => localStorage.setItem('tavimor-ui-theme', 'light'));
          await page.reload();
          await page.locator('#bottom-bar').waitFor({ timeout: 15_000 });
          await page.locator('[data-compact-line] [data-sync-state]').waitFor();
          await shot(page, 'dashboard-light-390');
          await page.locator('#bottom-bar-more').click();
          await page.locator('#more-drawer').waitFor();
          await page.waitForTimeout(500);
          await shot(page, 'more-drawer-light-390');
          await page.keyboard.press('Escape');
          await page.evaluate(() => localStorage.setItem('tavimor-ui-theme', 'dark'));
          await page.reload();
          await page.locator('#bottom-bar').waitFor({ timeout: 15_000 });
          await shot(page, 'dashboard-dark-390');
        }),
    },
    {
      name: 'frame, real engine: at interval 0 a burst of writes gives one push; audit-only and crash rows none; a feedback row one',
      run: () =>
        withRealEngine(async (page, cloud) => {
          const token = await cloudToken(cloud);
          // Nothing delivered: the till's store and staff go up with the first run, interval 0 with them.
          await seed(page, server.origin, { stores: [{ ...store, auto_sync_interval: 0 }], delivered: false });
          await remember(page, ada, [ada], { unlocked: true, token });
          await page.goto(realEnginePage('/dashboard'));
          await waitSyncState(page, 'active');
          await settled(page);
          // The store's run at start, and any follow-up its own writes set off, are over.
          await quiet(cloud, page);
          const start = await traffic(cloud);

          for (let i = 0; i < 5; i++) await pageCall(page, 'insert', ['customers', { first_name: `Burst ${i}` }]);
          await page.waitForFunction(async () => (await /** @type {any} */ (globalThis).__frameCheck.core.call('getSyncQueueCount', [])) === 0, null, {
            timeout: 20_000,
            polling: 250,
          });
          await settled(page);
          await quiet(cloud, page);
          const burst = await traffic(cloud);
          expect(burst.pushes - start.pushes === 1, `${burst.pushes - start.pushes} pushes for a burst of five writes`);

          await pageCall(page, 'logAction', ['frame_check', 'customers', null, { note: 'audit only' }]);
          await pageCall(page, 'insert', ['feedback', { type: 'bug', content: 'TypeError: boom', fingerprint: 'frame-check-crash' }]);
          await page.waitForTimeout(3_500);
          const unsent = await traffic(cloud);
          expect(unsent.pushes === burst.pushes && unsent.pulls === burst.pulls, `an audit-only write and a crash row started a run (${JSON.stringify({ burst, unsent })})`);

          await pageCall(page, 'insert', ['feedback', { type: 'feedback', content: 'The receipt font is small.' }]);
          await page.waitForFunction(async () => (await /** @type {any} */ (globalThis).__frameCheck.core.call('getPendingSyncItems', [true])).length === 0, null, {
            timeout: 20_000,
            polling: 250,
          });
          await settled(page);
          await quiet(cloud, page);
          const feedback = await traffic(cloud);
          expect(feedback.pushes - unsent.pushes === 1, `${feedback.pushes - unsent.pushes} pushes for a user's feedback row`);
        }),
    },
    {
      name: 'frame, real engine: a store the cloud refuses shows the refusal advice with its switch action',
      run: () =>
        withRealEngine(async (page, cloud) => {
          const register = (/** @type {string} */ name) =>
            fetch(`${cloud.apiUrl}/register`, {
              method: 'POST',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify({ email: `${name.replace(/ /g, '-')}-${Date.now()}@example.test`, password: 'correct horse battery', store_name: name, pin: pinHash }),
            }).then((reply) => reply.json());
          // The device works for a store another account holds, so nothing this till pushes can
          // claim it for the signed-in account (an unheld store would simply be added).
          const other = await register('Main Street');
          const registered = await register('Harbour Road');
          // The token comes once the page is up, so the widget's own run is the first and
          // announces the refusal.
          await seed(page, server.origin, {
            stores: [
              { ...store, id: other.store_id },
              { id: registered.store_id, name: 'Harbour Road', store_type: 'pharmacy' },
            ],
          });
          await remember(page, ada, [ada], { unlocked: true, extra: { tavim_active_store_id: other.store_id } });
          await page.goto(realEnginePage('/dashboard'));
          await waitSyncState(page, 'unlinked');
          await page.evaluate((token) => localStorage.setItem('auth_token', token), registered.token);
          // A click while an automatic run is under way is answered "already syncing"; the
          // next click starts the run that meets the refusal.
          const advice = page.getByText('Switch to Harbour Road to keep syncing.');
          for (let attempt = 1; ; attempt++) {
            await syncLabel(page).click();
            try {
              await advice.waitFor({ timeout: 8_000 });
              break;
            } catch (error) {
              if (attempt === 3) throw error;
            }
          }
          await page.getByRole('button', { name: 'Switch to Harbour Road' }).waitFor({ timeout: 5_000 });
          await shot(page, 'store-refusal-real-engine-1280');
          const outcome = await page.evaluate(() => JSON.parse(localStorage.getItem('tavim_last_sync_outcome') ?? 'null'));
          expect(outcome?.reason === 'store_refused', `outcome ${JSON.stringify(outcome)}`);
          await waitSyncState(page, 'error');
        }),
    },
  ];
}
