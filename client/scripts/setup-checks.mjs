// @ts-check
// Browser-mode checks of setting a device up against a real local cloud: the new-business
// road by keyboard from the welcome page, a refused cloud password, the switch question,
// the cloud-link dialog's re-link codes, and screenshots of every step at two sizes.
// Skipped when the local cloud is not built.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { clientDir, expect, useCloudAt, withBrowserPage } from './harness.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const cloudBinary = process.env.TAVIMOR_LOCAL_CLOUD || resolve(clientDir, '..', 'build', 'local-cloud', 'tavimor-local-cloud');
const shotDir = resolve(clientDir, '..', 'test-output', 'screenshots');
const SIZES = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
];
const PASSWORD = 'correct horse battery';
const HASH = `$2b$10$${'a'.repeat(53)}`;

/**
 * @param {{ origin: string }} server
 * @param {new (message: string) => Error} SkipCheck
 * @param {() => void} coreHooks init script that keeps the page's core worker reachable
 */
export function setupChecks(server, SkipCheck, coreHooks) {
  /** @param {(page: import('playwright-core').Page, cloud: Awaited<ReturnType<typeof startLocalCloud>>) => Promise<void>} body */
  async function withCloudPage(body) {
    if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
    const cloud = await startLocalCloud({ binary: cloudBinary });
    try {
      await withBrowserPage((page) => body(page, cloud), {
        initScripts: [[useCloudAt, cloud.apiUrl], coreHooks],
        // Refused sign-ins and failed cloud calls are part of what these checks walk through.
        watchErrors: false,
      });
    } finally {
      await cloud.stop();
    }
  }

  /** @param {import('playwright-core').Page} page @param {string} name */
  async function shot(page, name) {
    mkdirSync(shotDir, { recursive: true });
    const size = page.viewportSize();
    await page.screenshot({ path: join(shotDir, `login-${name}-${size?.width}x${size?.height}.png`) });
  }

  /** An account the cloud already holds, as another device registered it. */
  async function cloudAccount(/** @type {string} */ api, /** @type {string} */ name) {
    const email = `${name}-${Date.now()}@example.test`;
    const response = await fetch(`${api}/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: PASSWORD, store_name: `${name} store`, first_name: 'Bola', last_name: 'Ade', username: name, pin: HASH }),
    });
    expect(response.status === 200, `register answered ${response.status}`);
    const body = /** @type {{ token: string, store_id: string }} */ (await response.json());
    return { email, ...body };
  }

  /** @param {import('playwright-core').Page} page @param {string} selector @param {string} text */
  async function typeInto(page, selector, text) {
    await page.focus(selector);
    await page.keyboard.type(text);
  }

  /** @param {import('playwright-core').Page} page @param {string} selector */
  async function press(page, selector) {
    await page.focus(selector);
    await page.keyboard.press('Enter');
  }

  /** @param {import('playwright-core').Page} page */
  const toasts = (page) => page.locator('[data-sonner-toast]').allTextContents();

  /** @param {import('playwright-core').Page} page @param {string} text */
  async function waitForToast(page, text) {
    await page.waitForFunction((t) => Array.from(document.querySelectorAll('[data-sonner-toast]')).some((n) => n.textContent?.includes(t)), text, { timeout: 20_000 });
  }

  return [
    {
      name: 'a new business by keyboard from "Launch System" to the signed-in dashboard, with every step photographed',
      run: () =>
        withCloudPage(async (page) => {
          await page.setViewportSize(SIZES[0]);
          await page.goto(`${server.origin}/`);
          await press(page, '#launch-system');
          await page.getByText('No Local Accounts Found').waitFor({ timeout: 20_000 });
          await shot(page, 'no-accounts');
          await press(page, 'button:has-text("Setup New Store")');
          await page.getByText('How would you like to get started?').waitFor();
          await shot(page, 'welcome');
          await press(page, '#setup-choice-register');
          await page.getByText('Create Your Business').waitFor();
          const email = `keyboard-${Date.now()}@example.test`;
          await typeInto(page, '#store-name', 'Keyboard Pharmacy');
          await typeInto(page, '#register-email', email.toUpperCase());
          await typeInto(page, '#register-phone', '08012345678');
          await typeInto(page, '#register-password', PASSWORD);
          await typeInto(page, '#register-confirm', PASSWORD);
          await typeInto(page, '#first-name', 'Ada');
          await typeInto(page, '#last-name', 'Obi');
          await typeInto(page, '#register-username', 'AdaObi');
          await typeInto(page, '#register-form input[aria-label^="Secure PIN"]', '4826');
          expect((await page.inputValue('#register-email')) === email, 'the e-mail was not lower-cased');
          expect((await page.inputValue('#register-username')) === 'adaobi', 'the username was not lower-cased');
          await shot(page, 'register');
          await press(page, '#complete-setup');
          await page.waitForURL('**/dashboard', { timeout: 30_000 });
          await waitForToast(page, 'Keyboard Pharmacy created and linked to your cloud account!');
          const stored = await page.evaluate(() => ({ user: localStorage.getItem('tavim_user'), all: JSON.stringify({ ...localStorage, ...sessionStorage }) }));
          expect(JSON.parse(stored.user ?? '{}').username === 'adaobi', `signed in as ${stored.user}`);
          // The PIN as a value of its own: a longer run of digits or letters around it (a time in
          // milliseconds, a random id) is not the PIN, and matching it there failed now and then.
          const pinStored = /(^|[^0-9A-Za-z])4826([^0-9A-Za-z]|$)/.test(stored.all);
          expect(!pinStored && !stored.all.includes(PASSWORD), 'a PIN or password reached storage');
          expect(!page.url().includes('4826') && !page.url().includes('battery'), 'a secret reached the address');
        }),
    },
    {
      name: 'a wrong cloud password stays on the cloud step with no token; the other steps photographed at both sizes',
      run: () =>
        withCloudPage(async (page, cloud) => {
          const account = await cloudAccount(cloud.apiUrl, 'wrongpass');
          for (const size of SIZES) {
            await page.setViewportSize(size);
            for (const step of ['welcome', 'register', 'cloud', 'backup', 'select-store', 'syncing']) {
              await page.goto(`${server.origin}/login?tab=setup${step === 'welcome' ? '' : `&step=${step}`}`);
              await page.locator('h2').first().waitFor({ timeout: 20_000 });
              await shot(page, step);
            }
            await page.goto(`${server.origin}/login`);
            await page.getByText('No Local Accounts Found').waitFor({ timeout: 20_000 });
            if (size.width !== SIZES[0].width) await shot(page, 'no-accounts');
          }
          await page.setViewportSize(SIZES[0]);
          await page.goto(`${server.origin}/login?tab=setup&step=cloud`);
          await typeInto(page, '#cloud-restore-email', account.email);
          await typeInto(page, '#cloud-restore-password', 'not the password');
          await press(page, '#start-cloud-sync');
          await waitForToast(page, 'These credentials do not match our records.');
          expect(new URL(page.url()).searchParams.get('step') === 'cloud', `left the cloud step for ${page.url()}`);
          expect((await page.evaluate(() => localStorage.getItem('auth_token'))) === null, 'a token was stored');
          expect((await page.inputValue('#cloud-restore-password')) === '', 'the password stayed in the form');
        }),
    },
    {
      name: 'restoring another account onto a set-up device asks first, and "Keep Current Store" keeps it unlinked',
      run: () =>
        withCloudPage(async (page, cloud) => {
          const first = await cloudAccount(cloud.apiUrl, 'firstshop');
          const second = await cloudAccount(cloud.apiUrl, 'secondshop');
          // The device holds the first store; a new-business write stands in for its set-up.
          await page.setViewportSize(SIZES[0]);
          await page.goto(`${server.origin}/login?tab=setup&step=cloud`);
          await page.getByText('Cloud Restore').waitFor({ timeout: 20_000 });
          const written = await page.evaluate(
            ([storeId, hash]) =>
              /** @type {any} */ (globalThis).__tavimorTest.request({
                op: 'writeNewBusinessSetup',
                args: [{ id: storeId, name: 'First Corner Shop' }, { id: 'owner-1', first_name: 'A', last_name: 'B', username: 'owner', pin: hash }],
              }),
            [first.store_id, HASH],
          );
          expect(written.answer?.result?.storeId === first.store_id, `set-up write answered ${JSON.stringify(written)}`);
          await typeInto(page, '#cloud-restore-email', second.email);
          await typeInto(page, '#cloud-restore-password', PASSWORD);
          await press(page, '#start-cloud-sync');
          await page.getByText('Confirm Store Switch').waitFor({ timeout: 20_000 });
          const question = await page.textContent('#switch-question');
          expect(question?.includes('“First Corner Shop”') === true, `question: ${question}`);
          for (const size of SIZES) {
            await page.setViewportSize(size);
            await shot(page, 'switch-question');
          }
          await page.getByRole('button', { name: 'Keep Current Store' }).click();
          await page.waitForURL((url) => url.pathname === '/login' && !url.search, { timeout: 20_000 });
          expect((await page.evaluate(() => localStorage.getItem('auth_token'))) === null, 'the new account stayed linked');
          const stores = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.request({ op: 'getLocalStores', args: [] }));
          expect(JSON.stringify(stores.answer?.result) === JSON.stringify([{ id: first.store_id, name: 'First Corner Shop' }]), `stores ${JSON.stringify(stores)}`);
        }),
    },
    {
      name: 'the cloud-link dialog refuses a 7-character code locally and a wrong one from the cloud, and re-links with a right one',
      run: () =>
        withCloudPage(async (page, cloud) => {
          const account = await cloudAccount(cloud.apiUrl, 'relink');
          const issued = await fetch(`${cloud.apiUrl}/app/relink-code`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${account.token}` },
            body: JSON.stringify({ store_id: account.store_id }),
          });
          const { code } = /** @type {{ code: string }} */ (await issued.json());
          for (const size of SIZES) {
            await page.setViewportSize(size);
            await page.goto(`${server.origin}/tests/cloud-link-check.html`);
            await page.click('#open-link-dialog');
            await page.getByText('Link Tavimor Cloud').waitFor({ timeout: 20_000 });
            await shot(page, 'link-dialog');
            await page.getByText('Have a re-link code?').click();
            await shot(page, 'link-dialog-code');
          }
          await page.fill('#relink-code', 'abc 1234');
          await page.getByRole('button', { name: 'Re-link Till' }).click();
          await page.getByText('Enter the 8-character code from the owner').waitFor();
          await page.fill('#relink-code', 'zz zz zz zz');
          await page.getByRole('button', { name: 'Re-link Till' }).click();
          await page.locator('p[role="alert"]', { hasText: 'Invalid or expired code.' }).waitFor({ timeout: 20_000 });
          expect((await page.textContent('#link-state')) === 'not linked', 'linked by a wrong code');
          await page.fill('#relink-code', ` ${code.slice(0, 3).toLowerCase()} ${code.slice(3).toLowerCase()} `);
          await page.getByRole('button', { name: 'Re-link Till' }).click();
          await waitForToast(page, 'Till re-linked to Tavimor Cloud!');
          await page.waitForFunction(() => document.querySelector('#link-state')?.textContent === 'linked');
          expect((await page.textContent('#link-successes')) === '1', 'onSuccess did not run once');
          expect((await toasts(page)).length > 0, 'no toast');
        }),
    },
  ];
}
