// @ts-check
// End-to-end checks of the built client in headless Chromium. Expects dist/ built with
// public/core/ in place (or --stub-core). Prints one line per check and "N passed, N failed".
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chooseCore, clientDir, launchChromium, startStaticServer } from './harness.mjs';

const screenshotDir = resolve(clientDir, '..', 'test-output');
/** @type {{ coreDir: string, stub: boolean }} */
let chosen;
try {
  chosen = chooseCore(process.argv.slice(2));
} catch (error) {
  console.log(`FAIL set-up\n     ${error instanceof Error ? error.message : String(error)}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}
const { coreDir, stub } = chosen;
const server = await startStaticServer({ coreDir });

/**
 * @param {boolean} condition
 * @param {string} message
 */
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/**
 * Waits until #config-readback shows `text`.
 * @param {import('playwright-core').Page} page
 * @param {string} text
 */
async function readbackIs(page, text) {
  try {
    await page.waitForFunction((want) => document.querySelector('#config-readback')?.textContent === want, text, {
      timeout: 10_000,
    });
  } catch {
    const shown = await page.textContent('#config-readback').catch(() => null);
    const error = await page.textContent('#config-error').catch(() => null);
    throw new Error(`readback ${JSON.stringify(shown)} instead of ${JSON.stringify(text)}${error ? ` (error: ${error})` : ''}`);
  }
}

/**
 * Runs `body` with a fresh Chromium profile; page errors fail the check.
 * @param {(page: import('playwright-core').Page) => Promise<void>} body
 * @param {{ initScript?: () => void }} [options]
 */
async function withPage(body, options = {}) {
  const browser = await launchChromium();
  /** @type {string[]} */
  const problems = [];
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    if (options.initScript) await page.addInitScript(options.initScript);
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    await body(page);
    expect(problems.length === 0, problems.join('; '));
  } finally {
    await browser.close();
  }
}

/** @type {Array<{ name: string, run: () => Promise<void> }>} */
const checks = [
  {
    name: 'browser mode saves through the worker core and reads back after a reload',
    run: () =>
      withPage(async (page) => {
        await page.goto(`${server.origin}/`);
        expect((await page.textContent('h1')) === 'Tavimor', 'title missing');
        expect((await page.textContent('#mode')) === 'Browser', 'mode is not Browser');
        expect((await page.inputValue('#config-key')) === 'demo', 'key does not default to demo');
        await readbackIs(page, 'null');
        expect(await page.evaluate(() => document.activeElement?.id === 'config-value'), 'value input not focused');

        await page.fill('#config-value', 'hello "till" ✓');
        await page.click('#config-save');
        await readbackIs(page, JSON.stringify('hello "till" ✓'));
        mkdirSync(screenshotDir, { recursive: true });
        await page.screenshot({ path: join(screenshotDir, 'client-home-browser.png') });

        await page.reload();
        await readbackIs(page, JSON.stringify('hello "till" ✓'));

        const stored = await page.evaluate(
          () =>
            new Promise((resolveRead, reject) => {
              const open = indexedDB.open('keyval-store');
              open.onerror = () => reject(open.error);
              open.onsuccess = () => {
                const read = open.result.transaction('keyval', 'readonly').objectStore('keyval').get('tavimor_db');
                read.onerror = () => reject(read.error);
                read.onsuccess = () => {
                  const value = read.result;
                  resolveRead({
                    isBytes: value instanceof Uint8Array,
                    length: value?.length ?? 0,
                    header: value instanceof Uint8Array ? String.fromCharCode(...value.slice(0, 16)) : '',
                  });
                };
              };
            }),
        );
        const image = /** @type {{ isBytes: boolean, length: number, header: string }} */ (stored);
        expect(image.isBytes && image.length > 0, `tavimor_db is not a stored image: ${JSON.stringify(image)}`);
        if (!stub) expect(image.header === 'SQLite format 3\0', `tavimor_db is not an SQLite image: ${JSON.stringify(image.header)}`);
      }),
  },
  {
    name: 'each key reads its own value',
    run: () =>
      withPage(async (page) => {
        await page.goto(`${server.origin}/`);
        await readbackIs(page, 'null');
        await page.fill('#config-value', 'first');
        await page.click('#config-save');
        await readbackIs(page, '"first"');

        await page.fill('#config-key', 'second');
        await readbackIs(page, 'null');
        await page.fill('#config-value', '');
        await page.click('#config-save');
        await readbackIs(page, '""');

        await page.fill('#config-key', 'demo');
        await readbackIs(page, '"first"');
      }),
  },
  {
    name: 'desktop mode calls the host command and shows its rejection',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(`${server.origin}/`);
          expect((await page.textContent('#mode')) === 'Desktop', 'mode is not Desktop');
          await readbackIs(page, '"from host"');
          await page.fill('#config-value', 'typed');
          await page.click('#config-save');
          await readbackIs(page, '"typed"');

          await page.fill('#config-key', 'locked');
          await page.fill('#config-value', 'x');
          await page.click('#config-save');
          await page.waitForSelector('#config-error');
          const error = await page.textContent('#config-error');
          expect(error === 'This setting is locked.', `error shown: ${JSON.stringify(error)}`);

          const calls = await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls);
          expect(
            calls.every((/** @type {any} */ c) => c.command === 'plugin:core|call' && Array.isArray(c.args.args)),
            `unexpected host calls: ${JSON.stringify(calls)}`,
          );
          expect(
            calls.some((/** @type {any} */ c) => c.args.op === 'setSystemConfig' && c.args.args[1] === 'typed'),
            'setSystemConfig did not reach the host',
          );
          // The rejection is expected here; the page logs nothing for it.
        },
        {
          // A host bridge whose core keeps configs in memory and refuses one key.
          initScript: () => {
            const configs = new Map([['demo', '"from host"']]);
            /** @type {any[]} */
            const calls = [];
            Object.assign(globalThis, {
              __hostCalls: calls,
              __OSTRA_INTERNALS__: {
                /** @param {string} command @param {any} args */
                invoke: async (command, args) => {
                  calls.push({ command, args });
                  const [key, value] = args.args;
                  if (args.op === 'getSystemConfig') {
                    const text = configs.get(key);
                    return { result: text === undefined ? null : JSON.parse(text), tables: [], events: [] };
                  }
                  if (key === 'locked') throw { message: 'This setting is locked.', code: 'CONFIG_LOCKED' };
                  configs.set(key, JSON.stringify(value));
                  return { result: null, tables: ['system_configs'], events: [] };
                },
              },
            });
          },
        },
      ),
  },
];

if (stub) console.log('note: using the JavaScript stand-in core (no WebAssembly build in dist/core)');
let passed = 0;
let failed = 0;
for (const check of checks) {
  try {
    await check.run();
    passed += 1;
    console.log(`ok   ${check.name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${check.name}\n     ${error instanceof Error ? error.message : String(error)}`);
  }
}
await server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
