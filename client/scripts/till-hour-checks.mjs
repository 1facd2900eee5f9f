// @ts-check
// A cashier's first hour in headless Chromium over the worker core: the lock keeps the keyboard
// and the address while it shows, and gives the first PIN box the focus after a wrong PIN; the
// managers' pages stay put on a reload; a toast never sits over Charge or the cart's buttons;
// a whole cash sale by keyboard alone; the product grid's cards keep apart at both sizes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ada, PIN_FOR_CHECKS, remember, seed } from './frame-checks.mjs';
import { cartLineHas, expect, NO_CLOUD_ERRORS, toastShown, withBrowserPage } from './harness.mjs';
import { catalogue, store, storedRows } from './pos-checks.mjs';

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const TAB_PRESSES = 30;
// The pages a manager reaches only through the role guard.
const GUARDED_PAGES = ['/expenses', '/procurement', '/activity-log', '/settings'];

/** A product's card in the till's catalogue. @param {import('playwright-core').Page} page @param {string} id */
const card = (page, id) => page.locator(`[data-pos-catalogue] [data-product-id="${id}"]`).first();

/** Opens the till and waits for its catalogue. @param {import('playwright-core').Page} page @param {string} origin */
async function openTill(page, origin) {
  await page.goto(`${origin}/pos`);
  await card(page, 'p-para').waitFor({ timeout: 15_000 });
}

/**
 * What holds the focus, for messages: its tag, id, label and text.
 * @param {import('playwright-core').Page} page
 */
const focused = (page) =>
  page.evaluate(() => {
    const at = document.activeElement;
    if (!at || at === document.body) return 'body';
    const label = at.getAttribute('aria-label') ?? at.textContent?.trim().slice(0, 40) ?? '';
    return `${at.tagName.toLowerCase()}${at.id ? `#${at.id}` : ''} "${label}"`;
  });

/**
 * Waits until the search field holds the focus.
 * @param {import('playwright-core').Page} page @param {string} after
 */
async function searchFocused(page, after) {
  try {
    await page.waitForFunction(() => document.activeElement?.id === 'pos-search', null, { timeout: 5_000 });
  } catch {
    throw new Error(`after ${after} the focus is on ${await focused(page)}, not the search field`);
  }
}

/**
 * Checks that the point at the centre of `selector`'s element hits that element.
 * @param {import('playwright-core').Page} page @param {string} selector @param {string} name
 */
async function hitAtCentre(page, selector, name) {
  const hit = await page.evaluate((s) => {
    const target = document.querySelector(s);
    if (!target) return { found: false, hits: false, over: '' };
    const box = target.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const over = top?.closest('[data-sonner-toast]')?.textContent ?? top?.tagName ?? 'nothing';
    return { found: true, hits: top !== null && target.contains(top), over };
  }, selector);
  expect(hit.found, `${name} is not on the page`);
  expect(hit.hits, `${name} is covered at its centre by ${JSON.stringify(hit.over)}`);
}

/**
 * The till's product cards in view: each one's box and the boxes of its badges, names and stock.
 * @param {import('playwright-core').Page} page
 */
function cardBoxes(page) {
  return page.evaluate(() => {
    const box = (/** @type {Element} */ e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
    };
    return Array.from(document.querySelectorAll('[data-pos-catalogue] [data-product-id]')).map((card) => ({
      id: card.getAttribute('data-product-id'),
      box: box(card),
      parts: Array.from(card.querySelectorAll('[data-card-part]')).map((part) => ({
        name: part.getAttribute('data-card-part'),
        box: box(part),
        // A part whose text is cut off shows less than it holds.
        clipped: part.scrollWidth > part.clientWidth + 1 && part.getAttribute('data-card-part') !== 'name',
      })),
    }));
  });
}

/**
 * The grid at the page's size: one width for every card, no two cards overlapping, every badge,
 * price and stock word inside its card and shown whole.
 * @param {import('playwright-core').Page} page @param {string} size
 */
async function gridKeepsApart(page, size) {
  const cards = await cardBoxes(page);
  expect(cards.length >= 3, `${cards.length} cards at ${size}`);
  const widths = [...new Set(cards.map((c) => Math.round(c.box.width)))];
  expect(widths.length === 1, `cards of widths ${widths.join(', ')} at ${size}`);
  const EPS = 0.5;
  for (let i = 0; i < cards.length; i++) {
    for (let j = i + 1; j < cards.length; j++) {
      const [a, b] = [cards[i].box, cards[j].box];
      const apart = a.right <= b.left + EPS || b.right <= a.left + EPS || a.bottom <= b.top + EPS || b.bottom <= a.top + EPS;
      expect(apart, `cards ${cards[i].id} and ${cards[j].id} overlap at ${size}: ${JSON.stringify(a)} ${JSON.stringify(b)}`);
    }
  }
  for (const card of cards) {
    for (const part of card.parts) {
      const inside =
        part.box.left >= card.box.left - EPS && part.box.right <= card.box.right + EPS && part.box.top >= card.box.top - EPS && part.box.bottom <= card.box.bottom + EPS;
      expect(inside, `the ${part.name} of ${card.id} sticks out of its card at ${size}`);
      expect(!part.clipped, `the ${part.name} of ${card.id} is cut off at ${size}`);
    }
  }
  return cards;
}

/**
 * @param {{ origin: string }} server
 * @param {() => void} coreHooks
 * @param {string} screenshotDir
 */
export function tillHourChecks(server, coreHooks, screenshotDir) {
  const shots = join(screenshotDir, 'till-hour');
  /** @param {import('playwright-core').Page} page @param {string} name */
  async function shot(page, name) {
    mkdirSync(shots, { recursive: true });
    // The page as it rests: no caret blinking, no animation half way.
    await page.waitForTimeout(250);
    await page.screenshot({ path: join(shots, `${name}.png`) });
  }
  /**
   * A page over the seeded till, signed in as Ada (an administrator, as the owner who set the
   * business up is) with the page session unlocked.
   * @param {(page: import('playwright-core').Page) => Promise<void>} body
   * @param {{ initScripts?: Array<() => void> }} [options]
   */
  function withTill(body, options = {}) {
    return withBrowserPage(
      async (page) => {
        await seed(page, server.origin, { users: [ada], stores: [store], extra: catalogue });
        await remember(page, ada, [ada], { unlocked: true });
        await body(page);
      },
      {
        initScripts: [coreHooks, ...(options.initScripts ?? [])],
        allowedErrors: NO_CLOUD_ERRORS,
        stepTimeout: 10_000,
        viewport: WIDE,
        onFailure: (page) => shot(page, 'failure'),
      },
    );
  }

  return [
    {
      name: 'first hour: locked, 30 Tab presses stay on the lock screen, nothing behind takes focus and the address stays; a wrong PIN gives the first box the focus; screenshots',
      run: () =>
        withTill(async (page) => {
          await page.goto(`${server.origin}/dashboard`);
          await page.locator('#app-sidebar a[href="/reports"]').waitFor({ timeout: 15_000 });
          await page.keyboard.press('Control+l');
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor();
          const address = page.url();
          for (let press = 1; press <= TAB_PRESSES; press++) {
            await page.keyboard.press('Tab');
            const inside = await page.evaluate(() => {
              const at = document.activeElement;
              return !at || at === document.body || at.closest('#lock-overlay') !== null;
            });
            expect(inside, `Tab ${press} moved the focus behind the lock, to ${await focused(page)}`);
            expect(page.url() === address, `the address changed to ${page.url()} while locked`);
          }
          // Neither a script's focus nor Enter reaches the sidebar behind the overlay.
          const reached = await page.evaluate(() => {
            const link = /** @type {HTMLElement | null} */ (document.querySelector('#app-sidebar a[href="/reports"]'));
            link?.focus();
            return document.activeElement === link;
          });
          expect(!reached, 'a link behind the lock took the focus');
          await page.keyboard.press('Enter');
          await page.waitForTimeout(300);
          expect(page.url() === address, `Enter changed the address to ${page.url()} while locked`);
          await shot(page, 'lock-1280');

          await page.locator('input[aria-label="PIN digit 1"]').focus();
          await page.keyboard.type('1111');
          await page.getByText('Incorrect PIN. Please try again.').waitFor({ timeout: 15_000 });
          try {
            await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'PIN digit 1', null, { timeout: 5_000 });
          } catch {
            throw new Error(`after a wrong PIN the focus is on ${await focused(page)}, not the first PIN box`);
          }
          // The right PIN typed at once unlocks, and the frame takes the keyboard again.
          await page.keyboard.type(PIN_FOR_CHECKS);
          await page.locator('#lock-overlay').waitFor({ state: 'detached', timeout: 15_000 });
          const back = await page.evaluate(() => {
            const link = /** @type {HTMLElement | null} */ (document.querySelector('#app-sidebar a[href="/reports"]'));
            link?.focus();
            return document.activeElement === link;
          });
          expect(back, 'the sidebar does not take the focus after the unlock');

          await page.setViewportSize(NARROW);
          await page.keyboard.press('Control+l');
          await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor();
          await shot(page, 'lock-390');
        }),
    },
    {
      name: 'first hour: loading and reloading /expenses, /procurement, /activity-log and /settings as the owner stays on the page',
      run: () =>
        withTill(async (page) => {
          for (const path of GUARDED_PAGES) {
            for (const how of ['load', 'reload']) {
              if (how === 'load') await page.goto(`${server.origin}${path}`);
              else await page.reload();
              await page.locator('[data-empty-page], [data-expenses-page]').first().waitFor({ state: 'attached', timeout: 15_000 });
              // A refusal would follow the permission answer by a render or two.
              await page.waitForTimeout(300);
              const at = new URL(page.url()).pathname;
              expect(at === path, `the ${how} of ${path} landed on ${at}`);
              const refused = await page.locator('[data-sonner-toast]', { hasText: "You don't have permission to access this page" }).count();
              expect(refused === 0, `the ${how} of ${path} was refused`);
            }
          }
        }),
    },
    {
      name: 'first hour: Charge is clickable at once after an add, and stacked toasts leave Hold, Clear and Preview clear',
      run: () =>
        withTill(async (page) => {
          await openTill(page, server.origin);
          await card(page, 'p-para').click();
          await toastShown(page, 'added to cart');
          await hitAtCentre(page, '[data-testid=charge]', 'Charge');
          // And once the toast has slid fully in.
          await page.locator('[data-sonner-toast][data-mounted="true"]').first().waitFor();
          await page.waitForTimeout(500);
          await hitAtCentre(page, '[data-testid=charge]', 'Charge');
          // Playwright's click waits for nothing to cover the button; a covered one times out.
          await page.locator('[data-testid=charge]').click({ timeout: 2_000 });
          await page.locator('[data-testid=payment-dialog]').waitFor();
          await hitAtCentre(page, '[data-testid=process-payment]', 'Process Payment');
          await page.keyboard.press('Escape');
          await page.locator('[data-testid=payment-dialog]').waitFor({ state: 'detached' });

          for (const id of ['p-amox', 'p-para', 'p-amox']) await card(page, id).click();
          await cartLineHas(page, 'p-amox', 2);
          // One toast per product: a product's next add replaces its own.
          await page.waitForFunction(() => document.querySelectorAll('[data-sonner-toast]').length >= 2);
          for (const [selector, name] of [
            ['[data-testid=charge]', 'Charge'],
            ['[data-testid=hold-sale]', 'Hold'],
            ['[data-testid=clear-cart]', 'Clear'],
            ['[data-testid=preview-quote]', 'Preview'],
          ])
            await hitAtCentre(page, selector, name);
          await shot(page, 'till-toasts-1280');
        }),
    },
    {
      name: 'first hour: a whole cash sale by keyboard alone (F1, name, ArrowDown, Enter, F2, amount, Enter, Escape), the search field holding the focus; screenshots',
      run: () =>
        withTill(
          async (page) => {
            await openTill(page, server.origin);
            await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());

            await page.keyboard.press('F1');
            await searchFocused(page, 'F1');
            // A name, the arrow into the grid, Enter on the card; the next name goes into the
            // search field, not to the card now standing where the added one was.
            for (const [typed, id, lines] of /** @type {const} */ ([['parac', 'p-para', 1], ['amox', 'p-amox', 2]])) {
              await page.keyboard.type(typed);
              await page.keyboard.press('ArrowDown');
              await page.waitForFunction((want) => document.activeElement?.getAttribute('data-product-id') === want, id);
              await page.keyboard.press('Enter');
              await cartLineHas(page, id, 1);
              await searchFocused(page, `an add of ${id} by Enter on its card`);
              const count = await page.locator('[data-line-id]').count();
              expect(count === lines, `${count} cart lines after adding ${id}`);
            }
            await cartLineHas(page, 'p-para', 1);
            await shot(page, 'till-cart-1280');

            await page.keyboard.press('F2');
            await page.locator('[data-testid=payment-dialog]').waitFor();
            const amount = await page.waitForFunction(
              () => {
                const at = document.activeElement;
                return at?.getAttribute('data-testid') === 'cash-amount' ? /** @type {HTMLInputElement} */ (at).value : null;
              },
              null,
              { timeout: 5_000 },
            ).catch(async () => {
              throw new Error(`the payment dialog opened with the focus on ${await focused(page)}, not the amount`);
            });
            expect((await amount.jsonValue()) === '1400', `the amount is prefilled with ${await amount.jsonValue()}`);
            await shot(page, 'payment-1280');
            await page.keyboard.type('2000');
            await page.locator('[data-testid=cash-change]', { hasText: '600' }).waitFor();
            await page.keyboard.press('Enter');
            const completed = page.getByRole('dialog').filter({ hasText: 'Sale Completed' });
            await completed.locator('[data-testid=receipt-view]').waitFor({ timeout: 15_000 });
            await page.keyboard.press('Escape');
            await completed.waitFor({ state: 'detached' });
            await searchFocused(page, '"Sale Completed" closed');
            await page.locator('[data-testid=cart-empty]').waitFor();

            const mouse = await page.evaluate(() => /** @type {any} */ (globalThis).__mouseEvents);
            expect(mouse.length === 0, `mouse events during the sale: ${mouse.join(', ')}`);
            const [sale] = JSON.parse(
              await storedRows(page, 'SELECT payment_method, total_amount, amount_paid, change_given FROM sales WHERE _deleted = 0;'),
            );
            expect(
              sale?.payment_method === 'cash' && sale.total_amount === 1400 && sale.amount_paid === 2000 && sale.change_given === 600,
              `sale ${JSON.stringify(sale)}`,
            );

            await page.setViewportSize(NARROW);
            await card(page, 'p-para').click();
            await page.locator('[data-testid=cart-drawer-bar]').click();
            await page.getByRole('dialog', { name: 'Cart' }).locator('[data-testid=charge]').click();
            await page.locator('[data-testid=payment-dialog]').waitFor();
            await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'cash-amount');
            await page.waitForTimeout(400);
            await shot(page, 'payment-390');
          },
          {
            initScripts: [
              () => {
                const seen = /** @type {string[]} */ ([]);
                Object.assign(globalThis, { __mouseEvents: seen });
                for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup'])
                  window.addEventListener(type, (event) => event.isTrusted && seen.push(type), { capture: true });
              },
            ],
          },
        ),
    },
    {
      name: 'first hour: the product grid gives every card one width and keeps them apart, badges and stock in view, at 1280×800 and 390×844; screenshots',
      run: () =>
        withTill(async (page) => {
          await openTill(page, server.origin);
          // A sale makes Amoxil "Recent"; Paracetamol goes into the cart.
          await card(page, 'p-amox').click();
          await page.locator('[data-testid=charge]').click();
          await page.click('[data-testid=process-payment]');
          await page.getByRole('dialog').filter({ hasText: 'Sale Completed' }).waitFor({ timeout: 15_000 });
          await page.keyboard.press('Escape');
          await page.locator('[data-testid=cart-empty]').waitFor();
          await page.locator('[data-pos-catalogue] [data-product-id="p-amox"]', { hasText: 'Recent' }).first().waitFor();
          await card(page, 'p-para').click();
          await page.locator('[data-pos-catalogue] [data-product-id="p-para"] [data-in-cart]').first().waitFor();
          // The toasts gone by themselves, so the shots show the grid.
          await page.waitForFunction(() => document.querySelector('[data-sonner-toast]') === null, null, { timeout: 10_000 });

          const wide = await gridKeepsApart(page, '1280×800');
          expect(wide.some((c) => c.parts.some((p) => p.name === 'badge')), 'no card shows a badge at 1280×800');
          await shot(page, 'till-1280');
          await page.setViewportSize(NARROW);
          await page.waitForFunction(() => document.querySelector('[data-product-grid]')?.getAttribute('data-columns') === '2');
          await page.waitForTimeout(300);
          await gridKeepsApart(page, '390×844');
          await shot(page, 'till-390');
        }),
    },
  ];
}
