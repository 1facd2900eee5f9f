// @ts-check
// Several tabs of one browser profile on one database: only one tab writes at a time, a
// reader's write is refused with the read-only message, a polite hand-over and a closed
// writer pass the role on, and no write is lost along the way.
import { expect, withBrowserPage } from './harness.mjs';

const READ_ONLY_MESSAGE =
  'This tab is read-only because Tavimor is already open in another tab or window. Switch to that tab, or close it, to make changes here.';

/**
 * Saves key = value through the page's form; answers "saved" or the error the page shows.
 * @param {import('playwright-core').Page} page
 * @param {string} key
 * @param {string} value
 */
async function trySave(page, key, value) {
  // A new key clears the form's last error, so an old refusal is never read as this one's.
  await page.fill('#config-key', '');
  await page.fill('#config-key', key);
  await page.fill('#config-value', value);
  await page.click('#config-save');
  const want = JSON.stringify(value);
  const outcome = await page.waitForFunction(
    (w) => {
      const error = document.querySelector('#config-error')?.textContent;
      if (error) return `error:${error}`;
      return document.querySelector('#config-readback')?.textContent === w ? 'saved' : null;
    },
    want,
    { timeout: 10_000 },
  );
  const text = /** @type {string} */ (await outcome.jsonValue());
  return text === 'saved' ? 'saved' : text.slice('error:'.length);
}

/**
 * Retries a save until it goes through (the tab is waiting to be promoted).
 * @param {import('playwright-core').Page} page
 * @param {string} key
 * @param {string} value
 */
async function saveOnceWriter(page, key, value) {
  let last = '';
  for (let attempt = 0; attempt < 40; attempt++) {
    last = await trySave(page, key, value);
    if (last === 'saved') return;
    await page.waitForTimeout(250);
  }
  throw new Error(`the tab never became the writer: ${last}`);
}

/**
 * The value the page reads for `key`.
 * @param {import('playwright-core').Page} page
 * @param {string} key
 */
async function readKey(page, key) {
  await page.fill('#config-key', '');
  await page.fill('#config-key', key);
  const shown = await page.waitForFunction(
    () => {
      const text = document.querySelector('#config-readback')?.textContent ?? '';
      return text !== '' && text !== '…' ? text : null;
    },
    undefined,
    { timeout: 10_000 },
  );
  return shown.jsonValue();
}

/**
 * Runs `body` with one browser profile; `openTab` opens the settings check page in a new tab of it.
 * A page error in any tab fails the check.
 * @param {{ origin: string }} server
 * @param {(openTab: () => Promise<import('playwright-core').Page>) => Promise<void>} body
 */
function withTabs(server, body) {
  return withBrowserPage(
    (_, context) =>
      body(async () => {
        const page = await context.newPage();
        await page.goto(`${server.origin}/tests/settings-check.html`);
        await page.waitForSelector('#config-value');
        return page;
      }),
    { everyPage: true },
  );
}

/**
 * @param {{ origin: string }} server
 * @returns {Array<{ name: string, run: () => Promise<void> }>}
 */
export function tabChecks(server) {
  return [
    {
      name: 'three tabs: one writer, refused writes in readers, a polite hand-over and a closed writer lose nothing',
      run: () =>
        withTabs(server, async (openTab) => {
          const first = await openTab();
          expect((await trySave(first, 'a', 'one')) === 'saved', 'the first tab is not the writer');
          const second = await openTab();
          const third = await openTab();

          for (const reader of [second, third]) {
            const refused = await trySave(reader, 'x', 'refused');
            expect(refused === READ_ONLY_MESSAGE, `a reader's write gave ${JSON.stringify(refused)}`);
          }

          // The second tab asks politely, as its "Use this window instead" does.
          const outcome = await second.evaluate(
            () =>
              new Promise((resolve) => {
                const channel = new BroadcastChannel('tavimor-db-writer-handoff');
                const requestId = `test-${Date.now()}`;
                const timer = setTimeout(() => resolve('timeout'), 4000);
                channel.onmessage = (event) => {
                  if (event.data?.type === 'takeover-ack' && event.data.requestId === requestId) {
                    clearTimeout(timer);
                    resolve('acked');
                  }
                };
                channel.postMessage({ type: 'takeover-request', requestId });
              }),
          );
          expect(outcome === 'acked', `the writer answered ${JSON.stringify(outcome)}`);
          // The longest-waiting tab (the second) is promoted and continues from the saved image.
          await saveOnceWriter(second, 'b', 'two');
          expect((await readKey(second, 'a')) === '"one"', 'the promoted tab lost the first tab\'s write');
          const refusedOld = await trySave(first, 'x', 'late');
          expect(refusedOld === READ_ONLY_MESSAGE, `the former writer still wrote: ${JSON.stringify(refusedOld)}`);
          expect((await trySave(third, 'x', 'again')) === READ_ONLY_MESSAGE, 'the third tab wrote while waiting');

          // Closing the writer promotes the next waiting tab, which sees every write so far.
          await second.close();
          await saveOnceWriter(third, 'c', 'three');
          expect((await readKey(third, 'b')) === '"two"', 'the closed writer\'s last write was lost');
          expect((await readKey(third, 'a')) === '"one"', 'the first write was lost');
          expect((await trySave(first, 'x', 'still')) === READ_ONLY_MESSAGE, 'two tabs could write at once');
        }),
    },
    {
      name: 'a stalled writer that wakes after a forced takeover can neither write nor save over the new writer',
      run: () =>
        withTabs(server, async (openTab) => {
          const old = await openTab();
          expect((await trySave(old, 'a', 'one')) === 'saved', 'the first tab is not the writer');
          const fresh = await openTab();
          await fresh.waitForSelector('#read-only-banner');

          // The old writer's page thread stalls; the hand-over request waits for it in its queue.
          const stalled = old.evaluate(() => {
            const until = Date.now() + 7_000;
            while (Date.now() < until);
          });
          await fresh.click('#read-only-handover');
          await fresh.click('#read-only-force', { timeout: 8_000 });
          await fresh.waitForSelector('#read-only-banner', { state: 'detached', timeout: 10_000 });
          await saveOnceWriter(fresh, 'b', 'two');
          expect((await readKey(fresh, 'a')) === '"one"', 'the new writer did not load the saved image');

          // Awake, the old writer first answers the stale hand-over request (its save must be
          // refused), then hears of the steal.
          await stalled;
          await old.waitForSelector('#read-only-banner', { timeout: 10_000 });
          const late = await trySave(old, 'x', 'late');
          expect(late === READ_ONLY_MESSAGE, `the old writer still wrote after the steal: ${JSON.stringify(late)}`);

          // What is stored is the new writer's image.
          await old.close();
          await fresh.reload();
          await fresh.waitForSelector('#config-value');
          expect((await readKey(fresh, 'b')) === '"two"', 'the old writer saved over the new writer');
          expect((await readKey(fresh, 'a')) === '"one"', 'the first write was lost');
        }),
    },
  ];
}
