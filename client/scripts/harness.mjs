// @ts-check
// Shared set-up of the browser checks: a static server over dist/ on a free port of
// 127.0.0.1, and Debian's Chromium through playwright-core with a fresh profile.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CROSS_ORIGIN_ISOLATION } from './cross-origin-isolation.mjs';

export const clientDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const distDir = join(clientDir, 'dist');
// The check-only pages, built apart by `npm run build:checks`.
export const checksDir = join(clientDir, 'tests', 'dist');

/**
 * @param {boolean} condition
 * @param {string} message
 */
export function expect(condition, message) {
  if (!condition) throw new Error(message);
}
const stubCoreDir = join(clientDir, 'tests', 'fixtures', 'core-stub');

const TYPES = /** @type {Record<string, string>} */ ({
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
});

/**
 * Which core the run serves: the real WebAssembly build from dist/core, or, only when it is
 * absent and `--stub-core` was given, the JavaScript stand-in.
 * @param {string[]} argv
 */
export function chooseCore(argv) {
  if (!existsSync(join(distDir, 'index.html'))) {
    throw new Error('dist/ is not built: run `npm run build` first.');
  }
  const real = existsSync(join(distDir, 'core', 'tavimor-core.js')) && existsSync(join(distDir, 'core', 'tavimor-core.wasm'));
  if (real) return { coreDir: join(distDir, 'core'), stub: false };
  if (argv.includes('--stub-core')) return { coreDir: stubCoreDir, stub: true };
  throw new Error(
    'dist/core/tavimor-core.{js,wasm} are missing: copy the WebAssembly build into public/core/ and rebuild, ' +
      'or pass --stub-core to use the JavaScript stand-in.',
  );
}

/**
 * @param {string} root
 * @param {string} urlPath
 */
function inside(root, urlPath) {
  const file = normalize(join(root, urlPath));
  return file === root || file.startsWith(root + sep) ? file : null;
}

/**
 * Serves dist/ (with /core/ from `coreDir` and the check-only pages of tests/dist under /tests/)
 * and falls back to index.html for routes; `headers` go on every file served, by default those
 * the app's own servers send.
 * @param {{ coreDir: string, headers?: Record<string, string> }} options
 * @returns {Promise<{ origin: string, close: () => Promise<void> }>}
 */
export function startStaticServer({ coreDir, headers = CROSS_ORIGIN_ISOLATION }) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = path.startsWith('/core/')
      ? inside(coreDir, path.slice('/core/'.length))
      : path.startsWith('/tests/')
        ? inside(checksDir, path)
        : inside(distDir, path);
    if (file && (!existsSync(file) || statSync(file).isDirectory())) {
      file = extname(path) === '' ? join(distDir, 'index.html') : null;
    }
    if (!file) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    res.writeHead(200, {
      ...headers,
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolveStart, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      if (!address || typeof address === 'string') return reject(new Error('no port'));
      resolveStart({
        origin: `http://127.0.0.1:${address.port}`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

/**
 * Starts Chromium with a fresh profile, or with `profile` when given (to reopen the same
 * browser storage); `close` removes only a profile it made.
 * @param {{ profile?: string, args?: string[] }} [options] `args`: further Chromium switches
 * @returns {Promise<{ context: import('playwright-core').BrowserContext, profile: string, close: () => Promise<void> }>}
 */
export async function launchChromium(options = {}) {
  const profile = options.profile ?? mkdtempSync(join(tmpdir(), 'tavimor-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_FLAGS, ...(options.args ?? [])],
    viewport: { width: 1200, height: 800 },
  });
  return {
    context,
    profile,
    close: async () => {
      await context.close();
      if (!options.profile) rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * What a page logs when no cloud answers: its calls fail and say so.
 * @type {RegExp[]}
 */
export const NO_CLOUD_ERRORS = [/Failed to load resource/, /API request failed/, /Failed to transmit/, /Auto-sync failed/];

/**
 * An init script that points the page at the cloud at `api`.
 * @param {string} api
 */
export const useCloudAt = (api) => localStorage.setItem('tavim_api_url', api);

/**
 * @typedef {object} CheckPageOptions
 * @property {Array<Function | [Function, unknown]>} [initScripts] run in every page of the browser before its own
 *   scripts, in order; a pair passes its second item to the function
 * @property {RegExp[]} [allowedErrors] console errors the check expects
 * @property {boolean} [watchErrors] false where the check provokes page errors itself (default true)
 * @property {boolean} [everyPage] watch every page the browser opens, not only the first
 * @property {{ width: number, height: number }} [viewport]
 * @property {number} [stepTimeout] milliseconds a page step may wait, so that one that cannot happen fails soon
 * @property {string} [debugVariable] an environment variable that, when set, echoes the page's console
 * @property {(page: import('playwright-core').Page) => Promise<void>} [onFailure] keeps evidence (a screenshot)
 *   before the failure goes on
 * @property {string} [profile] a profile folder to reuse (kept afterwards)
 * @property {string[]} [args] further Chromium switches
 */

/**
 * Runs `body` on the first page of a fresh Chromium (or of `profile`) and closes the browser.
 * Page errors and unexpected console errors fail the check once `body` is done.
 * @param {(page: import('playwright-core').Page, context: import('playwright-core').BrowserContext) => Promise<void>} body
 * @param {CheckPageOptions} [options]
 */
export async function withBrowserPage(body, options = {}) {
  const browser = await launchChromium({ profile: options.profile, args: options.args });
  /** @type {string[]} */
  const problems = [];
  const allowed = options.allowedErrors ?? [];
  const debug = options.debugVariable !== undefined && Boolean(process.env[options.debugVariable]);
  /** @param {import('playwright-core').Page} page */
  const watch = (page) => {
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (debug) console.log(`     [${message.type()}] ${message.text().slice(0, 300)}`);
      if (message.type() !== 'error') return;
      // The browser's own icon request beside a bare SVG page, where checks seed storage.
      if (message.location().url.endsWith('/favicon.ico')) return;
      const text = message.text();
      if (!allowed.some((pattern) => pattern.test(text))) problems.push(`console error: ${text}`);
    });
  };
  try {
    for (const script of options.initScripts ?? []) {
      if (Array.isArray(script)) await browser.context.addInitScript(/** @type {any} */ (script[0]), script[1]);
      else await browser.context.addInitScript(/** @type {any} */ (script));
    }
    if (options.watchErrors !== false && options.everyPage) {
      for (const open of browser.context.pages()) watch(open);
      browser.context.on('page', watch);
    }
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    if (options.watchErrors !== false && !options.everyPage) watch(page);
    if (options.stepTimeout !== undefined) page.setDefaultTimeout(options.stepTimeout);
    if (options.viewport) await page.setViewportSize(options.viewport);
    try {
      await body(page, browser.context);
    } catch (error) {
      if (options.onFailure) await options.onFailure(page).catch(() => undefined);
      throw error;
    }
    expect(problems.length === 0, problems.join('; '));
  } finally {
    await browser.close();
  }
}

/**
 * The command-line runner of the native core: TAVIMOR_CLI, or else the one the repository's
 * own native build (build/) makes.
 * @returns {string}
 */
export function nativeCli() {
  const cli = process.env.TAVIMOR_CLI || join(clientDir, '..', 'build', 'tools', 'tavimor-cli', 'tavimor-cli');
  if (!existsSync(cli)) throw new Error(`no tavimor-cli at ${cli}: build it, or set TAVIMOR_CLI to the built one.`);
  return cli;
}

/** True when a native runner is at hand for checks and figures that need one. */
export function hasNativeCli() {
  try {
    nativeCli();
    return true;
  } catch {
    return false;
  }
}

/**
 * Runs core calls natively in `configDir` (whose database is tavimor.db) and answers their
 * success envelopes; any failure throws.
 * @param {string} configDir
 * @param {Array<{ op: string, args: unknown[] }>} calls
 * @returns {Array<{ result: unknown, tables: string[], events: unknown[] }>}
 */
export function invokeNative(configDir, calls) {
  const args = ['--config-dir', configDir, 'invoke', ...calls.flatMap((c) => ['plugin:core|call', JSON.stringify(c)])];
  const run = spawnSync(nativeCli(), args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`tavimor-cli failed (${run.status}): ${run.stderr || run.stdout}`);
  const lines = run.stdout.trim().split('\n');
  return lines.map((line, i) => {
    const answer = JSON.parse(line);
    if (!('ok' in answer)) throw new Error(`tavimor-cli call ${calls[i]?.op}: ${line}`);
    return answer.ok;
  });
}

/**
 * Runs SQL with the sqlite3 command-line tool and answers its output.
 * @param {string} file
 * @param {string} sql
 */
export function sqlite(file, sql) {
  const run = spawnSync('sqlite3', ['-batch', file], { input: sql, encoding: 'utf8' });
  if (run.status !== 0 || run.stderr) throw new Error(`sqlite3 ${file}: ${run.stderr || run.status}`);
  return run.stdout;
}

/**
 * The whole file of a native database, with any write-ahead log folded in first.
 * @param {string} file
 */
export function databaseImage(file) {
  sqlite(file, 'PRAGMA wal_checkpoint(TRUNCATE);');
  return readFileSync(file);
}

/**
 * A database made by the native core holding `count` sales in one store (`store-1`), with
 * `extraSql` run on it after the sales, brought up to date (statistics included) by a second
 * open, so that a further open has nothing to migrate. For benchmarks.
 * @param {number} count
 * @param {string} [extraSql]
 * @returns {{ dir: string, file: string, image: Buffer, stored: number }}
 */
export function salesDatabase(count, extraSql = '') {
  const openArgs = [{ legacyClearedFlag: 'true' }];
  const dir = mkdtempSync(join(tmpdir(), 'tavimor-bench-'));
  const file = join(dir, 'tavimor.db');
  invokeNative(dir, [{ op: 'initDatabase', args: openArgs }]);
  sqlite(
    file,
    `INSERT INTO stores (id, name, created_at, updated_at)
       VALUES ('store-1', 'Bench store', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z');
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count}),
       timed(i, t) AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || (i * 7) || ' minutes') FROM n)
     INSERT INTO sales (id, transaction_number, user_id, cashier_id, subtotal, tax_amount, discount_total,
                        total_amount, amount_paid, change_given, payment_method, payment_details, payment_status,
                        transaction_date, created_at, updated_at, store_id)
     SELECT printf('00000000-0000-4000-8000-%012d', i), printf('TXN-%08d', i), 'user-1', 'user-1', 1000 + i % 500, 0, 0,
            1000 + i % 500, 2000, 1000 - i % 500, 'cash', '{"cash":2000}', 'completed', t, t, t, 'store-1'
       FROM timed WHERE i <= ${count};
     ${extraSql}`,
  );
  invokeNative(dir, [{ op: 'initDatabase', args: openArgs }]);
  const [again] = invokeNative(dir, [{ op: 'initDatabase', args: openArgs }]);
  if (!again || again.tables.length > 0) throw new Error(`the database is not up to date: ${JSON.stringify(again)}`);
  const stored = Number(sqlite(file, 'SELECT count(*) FROM sales;').trim());
  return { dir, file, image: databaseImage(file), stored };
}

/**
 * Puts `image` where the core worker reads it (IndexedDB "keyval-store"/"keyval",
 * `tavimor_db`) through `page`, which must be on `origin`; with `clear`, every other key goes.
 * The bytes cross in chunks: one protocol message of a large store's image (tens of
 * megabytes) closes the page.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {Buffer} image
 * @param {{ clear?: boolean }} [options]
 */
export async function putDatabaseImage(page, origin, image, options = {}) {
  if (new URL(page.url()).origin !== origin) throw new Error(`the page is not on ${origin}`);
  const chunk = 4 << 20;
  await page.evaluate(() => {
    /** @type {any} */ (globalThis).__imageChunks = [];
  });
  for (let at = 0; at < image.length; at += chunk) {
    await page.evaluate(async (base64) => {
      const bytes = await (await fetch(`data:application/octet-stream;base64,${base64}`)).arrayBuffer();
      /** @type {any} */ (globalThis).__imageChunks.push(new Uint8Array(bytes));
    }, image.subarray(at, at + chunk).toString('base64'));
  }
  await page.evaluate(async (clear) => {
    /** @type {Uint8Array[]} */
    const chunks = /** @type {any} */ (globalThis).__imageChunks;
    delete (/** @type {any} */ (globalThis).__imageChunks);
    const bytes = new Uint8Array(chunks.reduce((total, part) => total + part.length, 0));
    let offset = 0;
    for (const part of chunks) {
      bytes.set(part, offset);
      offset += part.length;
    }
    await new Promise((resolveWrite, reject) => {
      const open = indexedDB.open('keyval-store');
      open.onupgradeneeded = () => open.result.createObjectStore('keyval');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction('keyval', 'readwrite');
        if (clear) tx.objectStore('keyval').clear();
        tx.objectStore('keyval').put(bytes, 'tavimor_db');
        tx.oncomplete = () => {
          open.result.close();
          resolveWrite(undefined);
        };
        tx.onerror = () => reject(tx.error);
      };
    });
  }, options.clear === true);
}

/**
 * A file's text, or '' where it cannot be read (a process or thread that has just ended).
 * @param {string} file
 */
export function readTextOrEmpty(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

/**
 * Processor time, in milliseconds, that the dedicated workers of the Chromium started with
 * `profile` have used so far (Linux only; null elsewhere). On a loaded machine the wall clock
 * also counts waits for a core; this counts only the workers' own running.
 * @param {string} profile
 * @returns {number | null}
 */
export function workerProcessorMs(profile) {
  if (!existsSync('/proc/self/task')) return null;
  const parentOf = new Map();
  /** @type {number[]} */
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readTextOrEmpty(`/proc/${entry}/stat`);
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    parentOf.set(Number(entry), parent);
    pids.push(Number(entry));
  }
  const browser = pids.find((pid) => readTextOrEmpty(`/proc/${pid}/cmdline`).split('\0').includes(`--user-data-dir=${profile}`));
  if (browser === undefined) return null;
  const descends = (/** @type {number} */ pid) => {
    for (let up = parentOf.get(pid); up !== undefined && up > 1; up = parentOf.get(up)) if (up === browser) return true;
    return false;
  };
  let nanoseconds = 0;
  for (const pid of pids) {
    if (!descends(pid)) continue;
    let tasks;
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // ended meanwhile
    }
    for (const task of tasks) {
      if (!readTextOrEmpty(`/proc/${pid}/task/${task}/comm`).startsWith('DedicatedWorker')) continue;
      nanoseconds += Number(readTextOrEmpty(`/proc/${pid}/task/${task}/schedstat`).split(' ')[0] ?? 0);
    }
  }
  return nanoseconds / 1e6;
}

/** Waits for a toast holding `text`. @param {import('playwright-core').Page} page @param {string} text */
export const toastShown = (page, text) =>
  page.locator('[data-sonner-toast]', { hasText: text }).first().waitFor({ timeout: 10_000 });

/**
 * Waits until a till cart line (in the panel or the open drawer) holds `quantity`.
 * @param {import('playwright-core').Page} page @param {string} id @param {number} quantity
 */
export const cartLineHas = (page, id, quantity) =>
  page.waitForFunction(
    ({ id, quantity }) =>
      Array.from(document.querySelectorAll(`[data-line-id="${id}"] input[aria-label^="Quantity of"]`)).some(
        (input) => /** @type {HTMLInputElement} */ (input).value === String(quantity),
      ),
    { id, quantity },
    { timeout: 10_000 },
  );
