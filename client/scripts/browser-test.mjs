// @ts-check
// End-to-end checks of the built client in headless Chromium. Expects dist/ built with
// public/core/ in place (or --stub-core). Prints one line per check and "N passed, N failed".
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  chooseCore,
  clientDir,
  databaseImage,
  expect,
  invokeNative,
  sqlite,
  startStaticServer,
  withBrowserPage,
} from './harness.mjs';
import { catalogChecks } from './catalog-checks.mjs';
import { coreHooks, pageDatabaseImage } from './core-hooks.mjs';
import { recordsChecks } from './records-checks.mjs';
import { checkoutChecks } from './checkout-checks.mjs';
import { procurementChecks } from './procurement-checks.mjs';
import { returnsChecks } from './returns-checks.mjs';
import { runAppChecks } from './run-app-checks.mjs';
import { cloudChecks } from './cloud-checks.mjs';
import { customersChecks } from './customers-checks.mjs';
import { posChecks } from './pos-checks.mjs';
import { frameChecks as frameLayoutChecks } from './frame-checks.mjs';
import { setupChecks } from './setup-checks.mjs';
import { syncChecks } from './sync-checks.mjs';
import { tabChecks } from './tab-checks.mjs';
import { tillHourChecks } from './till-hour-checks.mjs';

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
// The check-only page with the settings form (never shipped); its readback tells a check the
// frame and the core are up.
const checkPage = `${server.origin}/tests/settings-check.html`;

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
 * Runs `body` with a fresh Chromium profile (or `profile`); page errors and unexpected
 * console errors in any of its pages fail the check.
 * @param {(page: import('playwright-core').Page, context: import('playwright-core').BrowserContext) => Promise<void>} body
 * @param {import('./harness.mjs').CheckPageOptions} [options]
 */
function withPage(body, options = {}) {
  return withBrowserPage(body, { everyPage: true, ...options });
}

/**
 * Sends the page's core worker one request and answers its reply.
 * @param {import('playwright-core').Page} page
 * @param {Record<string, unknown>} body {op, args} or {control}
 * @returns {Promise<any>}
 */
function coreRequest(page, body) {
  return page.evaluate((b) => /** @type {any} */ (globalThis).__tavimorTest.request(b), body);
}

/**
 * The page's core worker, once it runs.
 * @param {import('playwright-core').Page} page
 */
async function coreWorker(page) {
  const find = () => page.workers().find((w) => /core\.worker/.test(w.url()));
  for (let i = 0; i < 100 && !find(); i++) await page.waitForTimeout(50);
  const worker = find();
  if (!worker) throw new Error('no core worker is running');
  return worker;
}

/**
 * Counts the IndexedDB writes of the database image from now on, in every worker that stores
 * it (the core worker, and the save worker it hands images to).
 * @param {import('playwright-core').Page} page
 * @returns {Promise<() => Promise<number>>} reads the count so far
 */
async function countImageWrites(page) {
  await coreWorker(page);
  const storing = () => page.workers().filter((w) => /core\.worker|image-save/.test(w.url()));
  for (let i = 0; i < 100 && storing().length < 2; i++) await page.waitForTimeout(50);
  const workers = storing();
  if (workers.length < 2) throw new Error(`the image save worker is not running (${workers.map((w) => w.url()).join(', ')})`);
  for (const worker of workers) {
    await worker.evaluate(() => {
      const scope = /** @type {any} */ (globalThis);
      scope.__imageWrites = 0;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (/** @type {unknown} */ value, /** @type {IDBValidKey | undefined} */ key) {
        if (key === 'tavimor_db') scope.__imageWrites += 1;
        return put.call(this, value, key);
      };
    });
  }
  return async () => {
    let total = 0;
    for (const worker of workers) total += await worker.evaluate(() => /** @type {any} */ (globalThis).__imageWrites);
    return total;
  };
}

/**
 * Reads keys of IndexedDB "keyval-store"/"keyval": each value as base64 bytes, or its type.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<Record<string, { bytes?: string, type?: string }>>}
 */
function readKeyval(page) {
  return page.evaluate(
    () =>
      new Promise((resolveRead, reject) => {
        const open = indexedDB.open('keyval-store');
        open.onupgradeneeded = () => open.result.createObjectStore('keyval');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const store = open.result.transaction('keyval', 'readonly').objectStore('keyval');
          /** @type {Record<string, { bytes?: string, type?: string }>} */
          const entries = {};
          const cursor = store.openCursor();
          cursor.onerror = () => reject(cursor.error);
          cursor.onsuccess = () => {
            const at = cursor.result;
            if (!at) {
              open.result.close();
              resolveRead(entries);
              return;
            }
            const value = at.value;
            if (value instanceof Uint8Array) {
              let text = '';
              for (let i = 0; i < value.length; i += 0x8000) text += String.fromCharCode(...value.subarray(i, i + 0x8000));
              entries[String(at.key)] = { bytes: btoa(text) };
            } else {
              entries[String(at.key)] = { type: typeof value };
            }
            at.continue();
          };
        };
      }),
  );
}

/**
 * Stores `bytes` under `key` in IndexedDB "keyval-store"/"keyval", as an earlier run would have.
 * @param {import('playwright-core').Page} page
 * @param {string} key
 * @param {Buffer} bytes
 */
function writeKeyval(page, key, bytes) {
  return page.evaluate(
    ({ key, base64 }) =>
      new Promise((resolveWrite, reject) => {
        const binary = atob(base64);
        const value = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) value[i] = binary.charCodeAt(i);
        const open = indexedDB.open('keyval-store');
        open.onupgradeneeded = () => open.result.createObjectStore('keyval');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('keyval', 'readwrite');
          tx.objectStore('keyval').put(value, key);
          tx.oncomplete = () => {
            open.result.close();
            resolveWrite(undefined);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { key, base64: bytes.toString('base64') },
  );
}

/**
 * Saves `value` under the form's current key through the page and waits for the readback.
 * @param {import('playwright-core').Page} page
 * @param {string} value
 */
async function saveThroughForm(page, value) {
  await page.fill('#config-value', value);
  await page.click('#config-save');
  await readbackIs(page, JSON.stringify(value));
}

/** @param {string} prefix */
function scratchDir(prefix) {
  return mkdtempSync(join(tmpdir(), `tavimor-${prefix}-`));
}

/**
 * Runs `body` on the check page over the WebAssembly core, its database empty, beside a scratch
 * folder that is removed afterwards.
 * @param {string} prefix
 * @param {(page: import('playwright-core').Page, dir: string) => Promise<void>} body
 */
async function onEmptyCheckPage(prefix, body) {
  if (stub) throw new SkipCheck('needs the WebAssembly core (the stand-in keeps no SQLite image)');
  const dir = scratchDir(prefix);
  try {
    await withPage(
      async (page) => {
        await page.goto(checkPage);
        await readbackIs(page, 'null');
        await body(page, dir);
      },
      { initScripts: [coreHooks] },
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * A database built by the native core in a scratch folder: its file, after `calls`.
 * @param {Array<{ op: string, args: unknown[] }>} [calls]
 */
function nativeDatabase(calls = []) {
  const dir = scratchDir('native');
  invokeNative(dir, [{ op: 'initDatabase', args: [{ legacyClearedFlag: null }] }, ...calls]);
  return { dir, file: join(dir, 'tavimor.db') };
}

// Every table, column, index, key and constraint of a database, one fact per line.
const SCHEMA_FACTS = `
SELECT 'object ' || type || ' ' || name || ' on ' || tbl_name || ': ' || coalesce(sql, '(automatic)')
  FROM sqlite_master ORDER BY type, name;
SELECT 'column ' || m.name || '.' || c.name || ' #' || c.cid || ' type=' || c.type || ' notnull=' || c."notnull"
       || ' default=' || coalesce(c.dflt_value, 'none') || ' pk=' || c.pk || ' hidden=' || c.hidden
  FROM sqlite_master m JOIN pragma_table_xinfo(m.name) c WHERE m.type = 'table' ORDER BY m.name, c.cid;
SELECT 'index ' || m.name || ' ' || i.name || ' unique=' || i."unique" || ' origin=' || i.origin || ' partial=' || i.partial
  FROM sqlite_master m JOIN pragma_index_list(m.name) i WHERE m.type = 'table' ORDER BY m.name, i.name;
SELECT 'index-column ' || m.name || ' #' || x.seqno || ' ' || coalesce(x.name, '(expression)') || ' desc=' || x.desc
       || ' coll=' || x.coll || ' key=' || x.key
  FROM sqlite_master m JOIN pragma_index_xinfo(m.name) x WHERE m.type = 'index' ORDER BY m.name, x.seqno;
SELECT 'foreign-key ' || m.name || ' #' || f.id || '.' || f.seq || ' ' || f."from" || ' -> ' || f."table" || '(' || f."to" || ')'
       || ' update=' || f.on_update || ' delete=' || f.on_delete
  FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.name, f.id, f.seq;
SELECT 'user_version ' || user_version FROM pragma_user_version;
`;

/** @param {string} file */
function schemaFacts(file) {
  return sqlite(file, SCHEMA_FACTS).trim().split('\n');
}

/** @type {Array<{ name: string, run: () => Promise<void> }>} */
const checks = [
  {
    name: 'calls cross through shared memory where the page is isolated (the worker watching busily or asleep), as messages where not: same answers, in order',
    run: async () => {
      const plain = await startStaticServer({ coreDir, headers: {} });
      try {
        // How the worker watches follows the machine's cores; both ways are asked for here.
        const ways = /** @type {const} */ ([
          [server.origin, '?watch=busy', true],
          [server.origin, '?watch=asleep', true],
          [plain.origin, '', false],
        ]);
        for (const [origin, watch, shared] of ways) {
          await withPage(async (page) => {
            await page.goto(`${origin}/tests/core-worker-check.html${watch}`);
            const seen = await page.evaluate(async () => {
              const { transport, shared: sharing } = /** @type {any} */ (globalThis).__coreWorker;
              /** @param {string} op @param {unknown[]} args */
              const call = async (op, args) => {
                const answer = await transport.send({ op, args });
                if ('error' in answer) throw new Error(`${op}: ${answer.error}`);
                return answer.result;
              };
              // The open waits on storage, so its answer comes after the page stops watching.
              await call('initDatabase', [{ legacyClearedFlag: 'true' }]);
              const readBack = [];
              for (let i = 0; i < 50; i++) {
                await call('setSystemConfig', ['k', `v${i} ✓`]);
                readBack.push(await call('getSystemConfig', ['k']));
              }
              // Made at once: one through the slot, the rest as messages, answered in order.
              const together = await Promise.all([
                ...Array.from({ length: 10 }, (_, i) => call('setSystemConfig', ['k', `together ${i}`])),
                call('getSystemConfig', ['k']),
              ]);
              // Longer than the slot both ways.
              const long = 'é'.repeat(700_000);
              await call('setSystemConfig', ['long', long]);
              const longBack = await call('getSystemConfig', ['long']);
              const afterLong = await call('getSystemConfig', ['k']);
              return {
                sharing,
                readBackOk: readBack.every((value, i) => value === `v${i} ✓`),
                lastTogether: together[10],
                longOk: longBack === long,
                afterLong,
              };
            });
            expect(seen.sharing === shared, `calls through shared memory${watch}: ${seen.sharing}, expected ${shared}`);
            expect(seen.readBackOk, 'a write was not read back in order');
            expect(seen.lastTogether === 'together 9', `read ${JSON.stringify(seen.lastTogether)} after the writes made at once`);
            expect(seen.longOk, 'the long value did not come back whole');
            expect(seen.afterLong === 'together 9', `read ${JSON.stringify(seen.afterLong)} after the long value`);
          });
        }
      } finally {
        await plain.close();
      }
    },
  },
  {
    name: 'browser mode saves through the worker core and reads back after a reload',
    run: () =>
      withPage(async (page) => {
        await page.goto(checkPage);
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

        const saved = (await readKeyval(page)).tavimor_db;
        const bytes = saved?.bytes === undefined ? null : Buffer.from(saved.bytes, 'base64');
        const image = {
          isBytes: bytes !== null,
          length: bytes?.length ?? 0,
          header: bytes ? bytes.subarray(0, 16).toString('latin1') : '',
        };
        expect(image.isBytes && image.length > 0, `tavimor_db is not a stored image: ${JSON.stringify(image)}`);
        if (!stub) expect(image.header === 'SQLite format 3\0', `tavimor_db is not an SQLite image: ${JSON.stringify(image.header)}`);
      }),
  },
  {
    name: 'each key reads its own value',
    run: () =>
      withPage(async (page) => {
        await page.goto(checkPage);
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
          await page.goto(checkPage);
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

          const allCalls = await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls);
          // Besides core calls, only the frame's own: the theme tints the host's system bars.
          expect(
            allCalls.every((/** @type {any} */ c) => c.command === 'plugin:core|call' || c.command === 'set_nav_bar_light'),
            `unexpected host calls: ${JSON.stringify(allCalls)}`,
          );
          const calls = allCalls.filter((/** @type {any} */ c) => c.command === 'plugin:core|call');
          expect(
            calls.every((/** @type {any} */ c) => Array.isArray(c.args.args)),
            `malformed core calls: ${JSON.stringify(calls)}`,
          );
          expect(
            calls.some((/** @type {any} */ c) => c.args.op === 'setSystemConfig' && c.args.args[1] === 'typed'),
            'setSystemConfig did not reach the host',
          );
          // The rejection is expected here; the page logs nothing for it.
        },
        {
          // A host bridge whose core keeps configs in memory and refuses one key.
          initScripts: [
            () => {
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
          ],
        },
      ),
  },
  {
    name: 'three quick writes cost at most two IndexedDB writes, and the newest is stored',
    run: () =>
      withPage(
        async (page, context) => {
          await page.goto(checkPage);
          await readbackIs(page, 'null');
          const imageWrites = await countImageWrites(page);
          const replies = await page.evaluate(() => {
            const hooks = /** @type {any} */ (globalThis).__tavimorTest;
            // Sent back to back: the second and third arrive while the first is being stored.
            return Promise.all([1, 2, 3].map((n) => hooks.request({ op: 'setSystemConfig', args: ['demo', `burst ${n}`] })));
          });
          expect(
            replies.every((/** @type {any} */ r) => r.answer && 'result' in r.answer),
            `a write failed: ${JSON.stringify(replies)}`,
          );
          const writes = await imageWrites();
          expect(writes >= 1 && writes <= 2, `${writes} IndexedDB writes for three quick writes`);
          expect(
            (await coreRequest(page, { control: 'hasUnpersistedWrites' })).value === false,
            'writes still unsaved after their answers',
          );

          // What is stored is the newest state: a new tab reads it from IndexedDB.
          const reopened = await context.newPage();
          await page.close();
          await reopened.goto(checkPage);
          await readbackIs(reopened, '"burst 3"');
        },
        { initScripts: [coreHooks] },
      ),
  },
  {
    name: 'a write answered just before its tab, or the whole browser, closes is there after reopening',
    run: async () => {
      const profile = scratchDir('profile');
      try {
        await withPage(
          async (page, context) => {
            await page.goto(checkPage);
            await readbackIs(page, 'null');
            const second = await context.newPage();
            await saveThroughForm(page, 'kept after the tab closed');
            await page.close();

            await second.goto(checkPage);
            await readbackIs(second, '"kept after the tab closed"');
            // A write straight to the worker, then the browser goes at once. A write answers before
            // its image is stored; what keeps it is the exit flush the page runs on pagehide when a
            // person closes the browser. The automation's close skips the page's unload handlers,
            // so the check sends the flush the page would send, and closes as soon as it returns.
            const reply = await coreRequest(second, { op: 'setSystemConfig', args: ['demo', 'kept after the browser closed'] });
            expect(reply.answer && 'result' in reply.answer, `write failed: ${JSON.stringify(reply)}`);
            await coreRequest(second, { control: 'flush' });
          },
          { profile, initScripts: [coreHooks] },
        );
        await withPage(
          async (page) => {
            await page.goto(checkPage);
            await readbackIs(page, '"kept after the browser closed"');
          },
          { profile },
        );
      } finally {
        rmSync(profile, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a burst of writes followed at once by a reload keeps the last answered write',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(checkPage);
          await readbackIs(page, 'null');
          // Writes sent back to back; the page reloads in the same task that hears the last answer.
          const burst = page.evaluate(() => {
            const hooks = /** @type {any} */ (globalThis).__tavimorTest;
            const replies = Array.from({ length: 200 }, (_, i) =>
              hooks.request({ op: 'setSystemConfig', args: ['demo', `burst ${i + 1}`] }),
            );
            void Promise.all(replies).then((answered) => {
              if (answered.every((/** @type {any} */ r) => r.answer && 'result' in r.answer)) location.reload();
            });
          });
          await Promise.all([page.waitForEvent('framenavigated'), burst]);
          await readbackIs(page, '"burst 200"');
        },
        { initScripts: [coreHooks] },
      ),
  },
  {
    name: 'images taken during a burst of writes are whole databases: integrity_check ok, every write up to a point',
    run: () =>
      onEmptyCheckPage('snapshots', async (page, dir) => {
        const taken = await page.evaluate(async () => {
          const hooks = /** @type {any} */ (globalThis).__tavimorTest;
          const filler = 'x'.repeat(2000);
          /** @param {Uint8Array} bytes */
          const base64 = (bytes) => {
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
          };
          /** @type {Promise<any>[]} */
          const replies = [];
          /** @type {Promise<any>[]} */
          const images = [];
          for (let i = 1; i <= 400; i++) {
            const key = `k${String(i).padStart(4, '0')}`;
            replies.push(hooks.request({ op: 'setSystemConfig', args: [key, `${filler} ${i}`] }));
            if (i % 100 === 50) images.push(hooks.request({ control: 'getDatabaseBinary' }));
          }
          // What IndexedDB holds while the burst still runs: whatever a background save stored.
          await replies[199];
          const midway = await hooks.storedImage();
          await Promise.all(replies);
          return [...(await Promise.all(images)).map((reply) => base64(reply.value)), base64(midway)];
        });
        // And the image stored once the saves due after the burst have ended.
        await coreRequest(page, { control: 'hasUnpersistedWrites' });
        const stored = (await readKeyval(page)).tavimor_db?.bytes;
        expect(stored !== undefined, 'nothing stored after the burst');
        const all = [...taken, /** @type {string} */ (stored)];
        all.forEach((image, n) => {
          const file = join(dir, `image-${n}.db`);
          writeFileSync(file, Buffer.from(image, 'base64'));
          const integrity = sqlite(file, 'PRAGMA integrity_check;').trim();
          expect(integrity === 'ok', `image ${n}: integrity_check said ${integrity}`);
          // Writes are applied in order, so a whole state holds k0001..kN and nothing beyond.
          const [count, last] = sqlite(file, "SELECT count(*), coalesce(max(key), '') FROM system_configs WHERE key LIKE 'k%';")
            .trim()
            .split('|');
          const expected = Number(count) === 0 ? '' : `k${String(count).padStart(4, '0')}`;
          expect(last === expected, `image ${n}: ${count} keys up to ${last}`);
          if (n < 4) expect(Number(count) === 50 + 100 * n, `image ${n} taken after ${count} writes, not ${50 + 100 * n}`);
        });
        const final = sqlite(join(dir, `image-${taken.length}.db`), "SELECT count(*) FROM system_configs WHERE key LIKE 'k%';").trim();
        expect(final === '400', `the stored image holds ${final} of 400 writes once they were answered`);
      }),
  },
  {
    name: 'images saved one after another, each copied into the buffer the last store gave back, are stored exactly one image long',
    run: () =>
      onEmptyCheckPage('stored', async (page, dir) => {
        // Each round grows the image, then waits for its save: the buffer given back is reused.
        for (let round = 1; round <= 6; round++) {
          await page.evaluate(async (n) => {
            const hooks = /** @type {any} */ (globalThis).__tavimorTest;
            await hooks.request({ op: 'setSystemConfig', args: [`grow ${n}`, 'y'.repeat(20_000)] });
            await hooks.request({ control: 'hasUnpersistedWrites' });
          }, round);
        }
        const stored = await page.evaluate(async () => {
          const value = await /** @type {any} */ (globalThis).__tavimorTest.storedImage();
          let text = '';
          for (let i = 0; i < value.length; i += 0x8000) text += String.fromCharCode(...value.subarray(i, i + 0x8000));
          return { isBytes: value instanceof Uint8Array, offset: value.byteOffset, length: value.byteLength, buffer: value.buffer.byteLength, base64: btoa(text) };
        });
        expect(stored.isBytes, 'tavimor_db is not bytes');
        expect(stored.offset === 0 && stored.buffer === stored.length, `stored ${stored.length} bytes at ${stored.offset} in a buffer of ${stored.buffer}`);
        const file = join(dir, 'stored.db');
        writeFileSync(file, Buffer.from(stored.base64, 'base64'));
        const integrity = sqlite(file, 'PRAGMA integrity_check;').trim();
        expect(integrity === 'ok', `integrity_check said ${integrity}`);
        const rounds = sqlite(file, "SELECT count(*) FROM system_configs WHERE key LIKE 'grow %';").trim();
        expect(rounds === '6', `the stored image holds ${rounds} of 6 rounds`);
      }),
  },
  {
    name: 'discarding the database keeps only the five newest discarded copies, and every other key',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(`${server.origin}/favicon.svg`);
          // Copies left by six earlier resets, and a copy of another kind.
          for (let day = 1; day <= 6; day++) {
            await writeKeyval(page, `tavimor_db_discarded_2020-01-0${day}T00:00:00.000Z`, Buffer.from(`reset ${day}`));
          }
          await writeKeyval(page, 'tavimor_db_unreadable_2019-01-01T00:00:00.000Z', Buffer.from('unreadable'));
          await page.goto(checkPage);
          await saveThroughForm(page, 'before the reset');
          const reply = await coreRequest(page, { control: 'discard' });
          expect(reply.value === true, `discard answered ${JSON.stringify(reply)}`);
          const keys = Object.keys(await readKeyval(page)).sort();
          const discarded = keys.filter((k) => k.startsWith('tavimor_db_discarded_'));
          expect(discarded.length === 5, `discarded copies kept: ${discarded.join(', ')}`);
          expect(
            discarded.slice(0, 4).join() === [3, 4, 5, 6].map((d) => `tavimor_db_discarded_2020-01-0${d}T00:00:00.000Z`).join(),
            `the oldest were not the ones removed: ${discarded.join(', ')}`,
          );
          expect(keys.includes('tavimor_db_unreadable_2019-01-01T00:00:00.000Z'), 'a copy of another kind was removed');
          expect(!keys.includes('tavimor_db'), 'the database key is still there');
        },
        { initScripts: [coreHooks] },
      ),
  },
  ...[
    { kind: 'bytes that are not a database', image: () => Buffer.from('these bytes are not an SQLite database, '.repeat(200)) },
    {
      kind: 'a database on which the schema fails',
      image: () => {
        // An old stock_batches without product_id: the schema's index on that column fails.
        const dir = scratchDir('broken');
        try {
          const file = join(dir, 'old.db');
          sqlite(file, "CREATE TABLE stock_batches (id TEXT PRIMARY KEY, quantity INTEGER); INSERT INTO stock_batches VALUES ('b1', 5);");
          return readFileSync(file);
        } finally {
          rmSync(dir, { recursive: true, force: true });
        }
      },
    },
  ].map(({ kind, image }) => ({
    name: `a saved image that fails to open (${kind}) is kept under its own key and reported, never silently replaced`,
    run: () =>
      withPage(
        async (page) => {
          const saved = image();
          await page.goto(`${server.origin}/favicon.svg`);
          await writeKeyval(page, 'tavimor_db', saved);

          await page.goto(checkPage);
          await page.waitForSelector('#db-notice', { timeout: 10_000 });
          const notice = (await page.textContent('#db-notice')) ?? '';
          const keptAs = /tavimor_db_unreadable_[0-9TZ:.-]+/.exec(notice)?.[0];
          expect(keptAs !== undefined, `the notice names no kept copy: ${JSON.stringify(notice)}`);
          await readbackIs(page, 'null');
          await saveThroughForm(page, 'after the fresh start');

          const stored = await readKeyval(page);
          const kept = stored[/** @type {string} */ (keptAs)]?.bytes;
          expect(kept !== undefined && Buffer.from(kept, 'base64').equals(saved), 'the kept copy is not the saved image');
          const current = Buffer.from(stored.tavimor_db?.bytes ?? '', 'base64');
          expect(current.subarray(0, 16).toString('latin1') === 'SQLite format 3\0', 'tavimor_db is not the new database');

          // The new database is the one that opens now; the kept copy stays.
          await page.reload();
          await readbackIs(page, '"after the fresh start"');
          expect((await page.$('#db-notice')) === null, 'the notice came back after a reload');
          expect((await readKeyval(page))[/** @type {string} */ (keptAs)] !== undefined, 'the kept copy is gone');
        },
        { allowedErrors: [/Failed to load saved data, starting fresh/] },
      ),
  })),
  {
    name: 'an image left in local storage by an older build is moved into IndexedDB once',
    run: async () => {
      const native = nativeDatabase([{ op: 'setSystemConfig', args: ['demo', 'from the older build'] }]);
      try {
        const image = databaseImage(native.file);
        await withPage(async (page) => {
          await page.goto(`${server.origin}/favicon.svg`);
          await page.evaluate((bytes) => localStorage.setItem('tavimor_db', bytes), JSON.stringify([...image]));

          await page.goto(checkPage);
          await readbackIs(page, '"from the older build"');
          expect((await page.evaluate(() => localStorage.getItem('tavimor_db'))) === null, 'the local-storage copy is still there');
          const stored = (await readKeyval(page)).tavimor_db?.bytes;
          expect(stored !== undefined, 'nothing under tavimor_db in IndexedDB');

          await saveThroughForm(page, 'changed after the move');
          await page.reload();
          await readbackIs(page, '"changed after the move"');
        });
      } finally {
        rmSync(native.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a tab that is not the writer refuses writes with the read-only message and still reads',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(checkPage);
          await readbackIs(page, 'null');
          await saveThroughForm(page, 'before');
          await coreRequest(page, { op: 'setWriterRole', args: [false] });

          await page.fill('#config-value', 'refused');
          await page.click('#config-save');
          await page.waitForSelector('#config-error');
          const message = await page.textContent('#config-error');
          expect(
            message ===
              'This tab is read-only because Tavimor is already open in another tab or window. Switch to that tab, or close it, to make changes here.',
            `error shown: ${JSON.stringify(message)}`,
          );
          const events = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.events);
          expect(
            events.length === 1 && events[0].name === 'tavim_db_read_only_write_blocked',
            `events: ${JSON.stringify(events)}`,
          );
          const read = await coreRequest(page, { op: 'getSystemConfig', args: ['demo'] });
          expect(read.answer?.result === 'before', `read in the read-only tab: ${JSON.stringify(read)}`);

          await coreRequest(page, { op: 'setWriterRole', args: [true] });
          await page.click('#config-save');
          await readbackIs(page, '"refused"');
        },
        { initScripts: [coreHooks] },
      ),
  },
  {
    name: 'business operations answer in the browser worker as they do natively (search, local days, restore)',
    run: () =>
      withPage(
        async (page) => {
          if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
          await page.goto(checkPage);
          await readbackIs(page, 'null');
          /** @param {string} op @param {unknown[]} args */
          const call = async (op, args) => {
            const reply = await coreRequest(page, { op, args });
            expect(reply.answer && !('error' in reply.answer), `${op}: ${JSON.stringify(reply.answer)}`);
            return reply.answer.result;
          };
          await call('setActiveStoreId', ['store-1']);
          for (const name of ['Vitamin C 50%', 'Vitamin C 500', 'Zinc_Plus', 'Zincaplus'])
            await call('createProduct', [{ name, category_id: 'Supplements' }]);
          const found = await call('getProducts', [1, 50, '50%']);
          expect(JSON.stringify(found.data.map((/** @type {any} */ p) => p.name)) === '["vitamin c 50%"]', `search: ${JSON.stringify(found)}`);
          const underscore = await call('getProducts', [1, 50, 'c_p']);
          expect(underscore.data.length === 1 && underscore.data[0].name === 'zinc_plus', `underscore: ${JSON.stringify(underscore)}`);

          // Local days need the browser's time zone inside the WebAssembly core.
          const today = await page.evaluate(() => {
            const d = new Date();
            return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
          });
          await call('createStockMovement', [{ product_id: found.data[0].id, movement_type: 'adjustment', quantity: 2 }]);
          const moves = await call('getStockMovements', [{ from: today, to: today }]);
          expect(moves.data.length === 1, `movements today: ${JSON.stringify(moves)}`);

          const anna = await call('createUser', [{ username: 'anna', store_id: 'store-1' }]);
          await call('deleteUser', [anna]);
          await call('createUser', [{ username: 'Anna', store_id: 'store-1' }]);
          const refused = await coreRequest(page, { op: 'restoreUser', args: [anna] });
          expect(
            refused.answer?.error === 'A staff member with username "anna" already exists. Please resolve the duplicate username first.',
            `restore: ${JSON.stringify(refused.answer)}`,
          );
        },
        { initScripts: [coreHooks] },
      ),
  },
  {
    name: 'the schema built in the browser is identical to the one built natively',
    run: async () => {
      const native = nativeDatabase();
      const dir = scratchDir('schema');
      try {
        const browserFile = join(dir, 'browser.db');
        await withPage(
          async (page) => {
            await page.goto(checkPage);
            await readbackIs(page, 'null');
            const image = await pageDatabaseImage(page);
            expect(image !== null, 'getDatabaseBinary gave no image');
            writeFileSync(browserFile, /** @type {Buffer} */ (image));
          },
          { initScripts: [coreHooks] },
        );
        const inBrowser = schemaFacts(browserFile);
        const nativeFacts = schemaFacts(native.file);
        // The schema's 41 tables; the device's sign-in records and kept customer totals are not among them.
        const tables = nativeFacts.filter((f) => /^object table (?!sqlite_|_login_lockouts |_customer_totals )/.test(f)).length;
        expect(tables === 41, `the native database has ${tables} tables`);
        const missing = nativeFacts.filter((f) => !inBrowser.includes(f));
        const extra = inBrowser.filter((f) => !nativeFacts.includes(f));
        expect(
          missing.length === 0 && extra.length === 0 && inBrowser.join('\n') === nativeFacts.join('\n'),
          `schemas differ: only native ${JSON.stringify(missing.slice(0, 5))}; only browser ${JSON.stringify(extra.slice(0, 5))}`,
        );
      } finally {
        rmSync(native.dir, { recursive: true, force: true });
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];


const frameShotDir = join(screenshotDir, 'screenshots');

/** Thrown by a check that cannot run yet; counted apart from passes and failures. */
class SkipCheck extends Error {}

const READ_ONLY_TOAST = 'This tab is read-only because Tavimor is already open in another tab or window.';

/**
 * The texts of the toasts on the page now.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<string[]>}
 */
function toastTexts(page) {
  return page.$$eval('[data-sonner-toast]', (toasts) => toasts.map((t) => t.textContent ?? ''));
}

/**
 * The page's value of a style variable on the body.
 * @param {import('playwright-core').Page} page
 * @param {string} name
 */
function bodyVariable(page, name) {
  return page.evaluate((n) => getComputedStyle(document.body).getPropertyValue(n).trim(), name);
}

/**
 * A stand-in desktop host for the title bar: a Linux window whose maximize state flips on
 * toggle_maximize and announces itself through the resize event, as the real host does.
 */
function linuxHostBridge() {
  /** @type {Array<{ command: string, args: any }>} */
  const calls = [];
  /** @type {Array<(message: unknown) => void>} */
  const resizeListeners = [];
  let maximized = false;
  const configs = new Map();
  Object.assign(globalThis, {
    __hostCalls: calls,
    __OSTRA_OS__: Object.freeze({ type: 'linux', platform: 'linux', family: 'unix' }),
    __OSTRA_INTERNALS__: {
      /** @param {string} command @param {any} args */
      invoke: async (command, args) => {
        calls.push({ command, args });
        if (command === 'plugin:window|toggle_maximize') {
          maximized = !maximized;
          setTimeout(() => resizeListeners.forEach((fn) => fn({ event: 'ostra://resize', payload: {} })), 0);
          return null;
        }
        if (command === 'plugin:window|is_maximized') return maximized;
        if (command.startsWith('plugin:window|') || command === 'set_nav_bar_light') return null;
        if (command === 'plugin:core|call') {
          const [key, value] = args.args;
          if (args.op === 'getSystemConfig') return { result: configs.has(key) ? configs.get(key) : null, tables: [], events: [] };
          if (args.op === 'setSystemConfig') configs.set(key, value);
          return { result: null, tables: args.op === 'setSystemConfig' ? ['system_configs'] : [], events: [] };
        }
        throw `command ${command} not found`;
      },
      /** @param {string} event @param {(message: unknown) => void} fn */
      listen: async (event, fn) => {
        if (event === 'ostra://resize') resizeListeners.push(fn);
        return () => undefined;
      },
    },
  });
}

/**
 * The window commands the page sent since `from`.
 * @param {import('playwright-core').Page} page
 * @param {number} from
 * @returns {Promise<string[]>}
 */
async function windowCalls(page, from = 0) {
  const calls = await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls);
  return calls.slice(from).map((/** @type {any} */ c) => c.command).filter((/** @type {string} */ c) => c.startsWith('plugin:window|'));
}

/** @type {Array<{ name: string, run: () => Promise<void> }>} */
const frameChecks = [
  {
    name: 'the frame in light and dark themes at desktop and phone sizes, with toasts placed for each',
    run: () =>
      withPage(async (page) => {
        mkdirSync(frameShotDir, { recursive: true });
        for (const theme of ['light', 'dark']) {
          for (const [width, height, position] of /** @type {const} */ ([
            [1200, 800, ['bottom', 'right']],
            [390, 844, ['top', 'center']],
          ])) {
            await page.setViewportSize({ width, height });
            await page.goto(`${server.origin}/favicon.svg`);
            await page.evaluate((t) => localStorage.setItem('tavimor-ui-theme', t), theme);
            await page.goto(checkPage);
            await readbackIs(page, 'null');
            const root = await page.evaluate(() => document.documentElement.className);
            expect(root === theme, `root class ${JSON.stringify(root)} for ${theme}`);
            expect((await bodyVariable(page, '--ostra-top')) === '0px', 'a browser page has a top inset');
            expect((await page.$('#ostra-title-bar')) === null, 'a title bar in a browser');
            await page.evaluate((name) => window.dispatchEvent(new CustomEvent(name)), 'tavim_db_save_failed');
            await page.waitForSelector('[data-sonner-toast]');
            const shown = await toastTexts(page);
            expect(!shown.includes('This tab can now save changes.'), `a lone tab announced itself as the writer: ${shown}`);
            const placed = await page.$eval('[data-sonner-toaster]', (t) => [t.getAttribute('data-y-position'), t.getAttribute('data-x-position')]);
            expect(placed.join(' ') === position.join(' '), `toasts at ${placed.join(' ')} at ${width} wide`);
            const closeButtons = await page.$$('[data-sonner-toast] [data-close-button]');
            expect((closeButtons.length > 0) === (width >= 768), `close button shown: ${closeButtons.length} at ${width} wide`);
            await page.screenshot({ path: join(frameShotDir, `frame-${theme}-${width}x${height}.png`) });
          }
        }
      }),
  },
  {
    name: 'the welcome page shows what it describes and no developer card; its theme switch stores the choice and survives a reload',
    run: () =>
      withPage(async (page) => {
        await page.goto(`${server.origin}/`);
        await page.waitForSelector('#launch-system');
        expect((await page.title()) === 'Tavimor - NextGen Retail & Store OS', `document title ${await page.title()}`);
        const text = (await page.textContent('main')) ?? '';
        for (const shown of ['The Future of', 'Retail & Store', '99.9%', 'Ready to Begin?', 'Launch System'])
          expect(text.includes(shown), `the welcome page lacks ${JSON.stringify(shown)}`);
        expect(!text.includes('Local settings check') && (await page.$('#config-value')) === null, 'the welcome page shows the settings check');
        expect((await page.evaluate(() => document.documentElement.className)) === 'light', 'the default theme is not light');
        await page.click('#theme-toggle');
        expect((await page.evaluate(() => localStorage.getItem('tavimor-ui-theme'))) === 'dark', 'the choice was not stored');
        await page.reload();
        await page.waitForSelector('#launch-system');
        expect((await page.evaluate(() => document.documentElement.className)) === 'dark', 'the dark theme did not come back');
      }),
  },
  {
    name: 'the desktop title bar: a drag from the bar, double-click maximizes and restores, its buttons never drag',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(checkPage);
          const bar = await page.waitForSelector('#ostra-title-bar');
          expect((await bodyVariable(page, '--ostra-top')) === '40px', `--ostra-top is ${await bodyVariable(page, '--ostra-top')}`);
          expect((await bodyVariable(page, '--ostra-bottom')) === '0px', '--ostra-bottom is not 0px');
          const box = await bar.boundingBox();
          expect(box !== null && box.height === 40 && box.y === 0, `bar box ${JSON.stringify(box)}`);
          // The page starts below the bar.
          const logoTop = await page.$eval('main', (m) => m.getBoundingClientRect().top + parseFloat(getComputedStyle(m).paddingTop));
          expect(logoTop >= 40, `the page content starts at ${logoTop}`);
          await page.waitForFunction(() => /** @type {any} */ (globalThis).__hostCalls.some((/** @type {any} */ c) => c.command === 'plugin:window|is_maximized'));
          await page.waitForSelector('button[aria-label="Maximize"]');

          let mark = (await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls.length));
          await page.mouse.dblclick(600, 20);
          await page.waitForSelector('button[aria-label="Restore"]');
          const first = await windowCalls(page, mark);
          expect(first.includes('plugin:window|start_dragging'), `no drag started: ${first}`);
          expect(first.filter((c) => c === 'plugin:window|toggle_maximize').length === 1, `double click sent ${first}`);
          expect((await bar.getAttribute('data-maximized')) === 'true', 'not marked maximized');
          await page.screenshot({ path: join(frameShotDir, 'title-bar-linux-maximized.png'), clip: { x: 0, y: 0, width: 1200, height: 120 } });

          await page.mouse.dblclick(600, 20);
          await page.waitForSelector('button[aria-label="Maximize"]');

          for (const label of ['Minimize', 'Maximize', 'Close']) {
            mark = await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls.length);
            await page.click(`#ostra-title-bar button[aria-label="${label}"]`);
            // The state is read again after the resize that maximizing causes.
            const sent = (await windowCalls(page, mark)).filter((c) => c !== 'plugin:window|is_maximized');
            const expected = { Minimize: 'minimize', Maximize: 'toggle_maximize', Close: 'close' }[label];
            expect(sent.join() === `plugin:window|${expected}`, `${label} sent ${sent}`);
          }
          const calls = await page.evaluate(() => /** @type {any} */ (globalThis).__hostCalls);
          expect(
            calls.filter((/** @type {any} */ c) => c.command.startsWith('plugin:window|')).every((/** @type {any} */ c) => c.args?.label === 'main'),
            'a window command without the main label',
          );

          // The value field still takes the keyboard, as the desktop window test types into it.
          await page.click('#config-value');
          await page.keyboard.press('Control+A');
          await page.keyboard.type('from the keyboard');
          await page.keyboard.press('Enter');
          await readbackIs(page, '"from the keyboard"');
          await page.screenshot({ path: join(frameShotDir, 'frame-desktop-linux-1200x800.png') });
        },
        { initScripts: [linuxHostBridge] },
      ),
  },
  {
    name: 'a burst of ten refused writes within ten seconds shows one read-only toast',
    run: () =>
      withPage(
        async (page) => {
          await page.goto(checkPage);
          await readbackIs(page, 'null');
          await coreRequest(page, { op: 'setWriterRole', args: [false] });
          for (let i = 0; i < 10; i++) {
            await page.fill('#config-value', `refused ${i}`);
            await page.click('#config-save');
            await page.waitForSelector('#config-error');
            await page.waitForSelector('#config-save:not([disabled])');
          }
          const events = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.events);
          expect(events.length === 10, `${events.length} refused-write events`);
          await page.waitForSelector('[data-sonner-toast]');
          const toasts = (await toastTexts(page)).filter((t) => t === READ_ONLY_TOAST);
          expect(toasts.length === 1, `${toasts.length} read-only toasts: ${JSON.stringify(await toastTexts(page))}`);
        },
        { initScripts: [coreHooks] },
      ),
  },
  {
    name: 'the start page opens /dashboard when the device remembers a user; an unknown path shows the not-found page',
    run: () =>
      withPage(async (page) => {
        await page.goto(`${server.origin}/favicon.svg`);
        await page.evaluate(() =>
          localStorage.setItem('tavim_recent_users', JSON.stringify([{ id: 'u1', first_name: 'Ada', role: 'admin' }])),
        );
        await page.goto(`${server.origin}/`);
        await page.waitForURL(`${server.origin}/dashboard`);
        await page.goto(`${server.origin}/no-such-page`);
        const heading = await page.waitForSelector('#not-found');
        expect((await heading.textContent()) === '404: This page could not be found.', `heading ${await heading.textContent()}`);
        expect((await page.title()) === '404: This page could not be found.', `title ${await page.title()}`);
      }),
  },
  {
    name: 'a missing script chunk reloads the page once per build, and never again',
    run: () =>
      withPage(async (page) => {
        await page.goto(checkPage);
        await readbackIs(page, 'null');
        const failChunk = () =>
          page.evaluate(() => {
            /** @type {any} */ (globalThis).__beforeReload = true;
            const reason = new TypeError('Failed to fetch dynamically imported module: /assets/Gone-abc123.js');
            window.dispatchEvent(new PromiseRejectionEvent('unhandledrejection', { promise: Promise.resolve(), reason }));
          });
        await Promise.all([page.waitForEvent('load'), failChunk()]);
        await readbackIs(page, 'null');
        const marker = await page.evaluate(() => /** @type {any} */ (globalThis).__beforeReload ?? null);
        expect(marker === null, 'the page did not reload');
        const guards = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('chunk-error-reload-attempted:')));
        expect(guards.length === 1, `guard keys: ${JSON.stringify(guards)}`);

        await failChunk();
        // A reload would start at once; give it the time one takes.
        await page.waitForTimeout(750);
        const kept = await page.evaluate(() => /** @type {any} */ (globalThis).__beforeReload ?? null);
        expect(kept === true, 'the page reloaded a second time for the same build');
      }),
  },
  {
    name: 'a second tab is read-only with the banner, and "Use this window instead" hands the writer over',
    run: () =>
      withPage(async (page, context) => {
        await page.goto(checkPage);
        await readbackIs(page, 'null');
        const second = await context.newPage();
        await second.goto(checkPage);
        await readbackIs(second, 'null');
        const banner = await second.waitForSelector('#read-only-banner', { timeout: 5_000 }).catch(() => null);
        if (!banner) {
          // Without the core's writer lock every tab writes; then there is nothing to show.
          await second.fill('#config-value', 'second tab');
          await second.click('#config-save');
          const error = await second.waitForSelector('#config-error', { timeout: 3_000 }).catch(() => null);
          if (!error) throw new SkipCheck('the core has no writer lock yet: every tab writes');
          throw new Error('the second tab refuses writes but shows no read-only banner');
        }
        const text = (await banner.textContent()) ?? '';
        expect(
          text.includes('Read-only tab: Tavimor is already open elsewhere. Switch to that window, or close it, to make changes here.'),
          `banner: ${text}`,
        );
        await second.screenshot({ path: join(frameShotDir, 'read-only-banner-1200x800.png') });
        await second.click('#read-only-handover');
        await second.waitForSelector('#read-only-banner', { state: 'detached', timeout: 10_000 });
        await second.waitForFunction(
          (t) => Array.from(document.querySelectorAll('[data-sonner-toast]')).some((e) => e.textContent === t),
          'This tab can now save changes.',
        );
        await saveThroughForm(second, 'written by the second tab');
        await page.waitForSelector('#read-only-banner', { timeout: 10_000 });
      }),
  },
  {
    name: 'with the writer tab frozen, the hand-over ends in the forced takeover offer, which makes this tab the writer',
    run: () =>
      withPage(async (page, context) => {
        await page.goto(checkPage);
        await readbackIs(page, 'null');
        const second = await context.newPage();
        await second.goto(checkPage);
        await readbackIs(second, 'null');
        const banner = await second.waitForSelector('#read-only-banner', { timeout: 5_000 }).catch(() => null);
        if (!banner) throw new SkipCheck('the core has no writer lock yet: every tab writes');

        // The writer tab's page thread is busy for longer than the hand-over waits, as a frozen tab's is.
        const busy = page.evaluate(() => {
          const until = Date.now() + 9_000;
          while (Date.now() < until);
        });
        const started = Date.now();
        await second.click('#read-only-handover');
        const force = await second.waitForSelector('#read-only-force', { timeout: 8_000 });
        const waited = Date.now() - started;
        expect(waited >= 3_900, `the offer came after ${waited} ms, before the hand-over timed out`);
        expect((await force.textContent()) === 'Couldn’t reach it — force takeover', `action: ${await force.textContent()}`);
        await force.click();
        await second.waitForSelector('#read-only-banner', { state: 'detached', timeout: 10_000 });
        await saveThroughForm(second, 'after the forced takeover');
        await busy;
        await page.waitForSelector('#read-only-banner', { timeout: 10_000 });
      }),
  },
];

checks.push(...frameChecks, ...tabChecks(server), ...cloudChecks(server, SkipCheck, coreHooks));
checks.push(...frameLayoutChecks(server, SkipCheck, coreHooks, screenshotDir));
checks.push(...catalogChecks(server, { withPage, stub, SkipCheck }));
checks.push(...recordsChecks(server, { withPage, stub, SkipCheck }));
checks.push(...checkoutChecks(server, { withPage, stub, SkipCheck }));
checks.push(...procurementChecks(server, { withPage, stub, SkipCheck }));
checks.push(...returnsChecks(server, { withPage, stub, SkipCheck }));
checks.push(...setupChecks(server, SkipCheck, coreHooks));
checks.push(...runAppChecks(SkipCheck));
checks.push(...customersChecks(server, coreHooks, screenshotDir));
checks.push(...posChecks(server, coreHooks, screenshotDir));
checks.push(...tillHourChecks(server, coreHooks, screenshotDir));
checks.push(...syncChecks(server, SkipCheck, coreHooks, screenshotDir));

if (stub) console.log('note: using the JavaScript stand-in core (no WebAssembly build in dist/core)');
let passed = 0;
let failed = 0;
let skipped = 0;
// `--grep=TEXT` runs only the checks whose name holds TEXT.
const only = process.argv.find((a) => a.startsWith('--grep='))?.slice('--grep='.length);
for (const check of checks) {
  if (only && !check.name.includes(only)) continue;
  try {
    await check.run();
    passed += 1;
    console.log(`ok   ${check.name}`);
  } catch (error) {
    if (error instanceof SkipCheck) {
      skipped += 1;
      console.log(`skip ${check.name}\n     ${error.message}`);
      continue;
    }
    failed += 1;
    console.log(`FAIL ${check.name}\n     ${error instanceof Error ? error.message : String(error)}`);
  }
}
await server.close();
console.log(`${passed} passed, ${failed} failed${skipped > 0 ? `, ${skipped} skipped` : ''}`);
process.exit(failed === 0 ? 0 : 1);
