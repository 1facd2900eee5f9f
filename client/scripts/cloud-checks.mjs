// @ts-check
// Browser-mode checks against a real local cloud: the crash log's repeat counting and its
// two rate-limited forwards, and the API client's refresh on a 401. Skipped when the local
// cloud is not built.
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { clientDir, expect, withBrowserPage } from './harness.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const cloudBinary = process.env.TAVIMOR_LOCAL_CLOUD || resolve(clientDir, '..', 'build', 'local-cloud', 'tavimor-local-cloud');

/** The shared starter, with the admin reads these checks use. */
async function startCloud() {
  const cloud = await startLocalCloud({ binary: cloudBinary });
  return {
    origin: cloud.baseUrl,
    api: cloud.apiUrl,
    /** @param {string} path @param {unknown} body */
    script: (path, body) => cloud.admin('POST', path, body),
    /** @param {string} path @returns {Promise<any[]>} */
    list: (path) => cloud.admin('GET', `/${path}`),
    stop: async () => void (await cloud.stop()),
  };
}

/** The check-only module as one script. */
async function bundleCheckModule() {
  const output = await build({
    // The page's own config, so the module gets the same build constants.
    configFile: join(clientDir, 'vite.config.ts'),
    logLevel: 'silent',
    build: {
      emptyOutDir: false,
      write: false,
      lib: { entry: join(clientDir, 'tests', 'pages', 'cloud-check.ts'), formats: ['es'], fileName: 'cloud-check' },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  const chunk = /** @type {any} */ (result).output[0];
  return /** @type {string} */ (chunk.code);
}

/**
 * @param {{ origin: string }} server
 * @param {new (message: string) => Error} SkipCheck
 * @param {() => void} coreHooks init script that keeps the page's core worker reachable
 */
export function cloudChecks(server, SkipCheck, coreHooks) {
  /** @param {(page: import('playwright-core').Page, cloud: Awaited<ReturnType<typeof startCloud>>) => Promise<void>} body */
  async function withCloudPage(body) {
    if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
    const cloud = await startCloud();
    try {
      // The service client refuses a public key with a hyphen, so not "tavimor-local".
      const dsn = `http://tavimorlocal@${cloud.origin.slice('http://'.length)}/1`;
      const settings = (/** @type {[string, string]} */ [api, crashDsn]) => {
        localStorage.setItem('tavim_api_url', api);
        localStorage.setItem('tavim_crash_report_dsn', crashDsn);
      };
      // These checks throw page errors on purpose.
      await withBrowserPage((page) => body(page, cloud), { initScripts: [[settings, [cloud.api, dsn]], coreHooks], watchErrors: false });
    } finally {
      await cloud.stop();
    }
  }

  return [
    {
      name: 'three throws of one page error give one crash row counted 3, one crash-report envelope and one client-error post',
      run: () =>
        withCloudPage(async (page, cloud) => {
          await page.goto(`${server.origin}/`);
          await page.waitForFunction(() => performance.getEntriesByName('tavimor:database-ready').length > 0, null, { timeout: 20_000 });
          // One function, so the three errors share their stack and so their fingerprint.
          await page.evaluate(() => {
            /** @type {any} */ (globalThis).__explode = () =>
              setTimeout(() => {
                throw new Error('Checkout exploded');
              });
          });
          for (let i = 0; i < 3; i++) await page.evaluate(() => /** @type {any} */ (globalThis).__explode());
          /** @param {(e: any) => boolean} keep */
          const counts = async (keep = () => true) => ({
            envelopes: (await cloud.list('envelopes')).filter((e) => JSON.stringify(e).includes('Checkout exploded')).length,
            posts: (await cloud.list('client-errors')).filter((p) => JSON.stringify(p).includes('Checkout exploded') && keep(p)).length,
          });
          for (let i = 0; i < 100; i++) {
            const now = await counts();
            if (now.envelopes >= 1 && now.posts >= 1) break;
            await page.waitForTimeout(100);
          }
          const queued = await page.evaluate(() => /** @type {any} */ (globalThis).__tavimorTest.request({ op: 'getPendingSyncItems', args: [true] }));
          const crashRows = (queued.answer?.result ?? []).filter((/** @type {any} */ q) => q.table_name === 'feedback');
          const ids = new Set(crashRows.map((/** @type {any} */ q) => q.record_id));
          const last = JSON.parse(crashRows.at(-1)?.payload ?? '{}');
          expect(ids.size === 1, `${ids.size} crash rows`);
          expect(last.occurrence_count === 3, `occurrence count ${last.occurrence_count}`);
          const final = await counts();
          expect(final.envelopes === 1, `${final.envelopes} envelopes`);
          expect(final.posts === 1, `${final.posts} client-error posts`);
        }),
    },
    {
      name: 'a 401 gives one refresh and one retry with the new token in the cloud’s recorded requests',
      run: () =>
        withCloudPage(async (page, cloud) => {
          const code = await bundleCheckModule();
          await page.route('**/__checks/cloud-check.js', (route) => route.fulfill({ body: code, contentType: 'text/javascript' }));
          await page.goto(`${server.origin}/`);
          await page.addScriptTag({ url: '/__checks/cloud-check.js', type: 'module' });
          await page.waitForFunction(() => /** @type {any} */ (globalThis).__cloudCheck !== undefined);
          const token = await page.evaluate(async () => {
            const { apiClient, setToken } = /** @type {any} */ (globalThis).__cloudCheck;
            const answer = await apiClient.register({
              first_name: 'Ada', last_name: 'Obi', email: `check-${Date.now()}@example.test`, username: 'adaobi',
              pin: `$2b$10$${'a'.repeat(53)}`, password: 'correct horse battery', store_name: 'Check Store', store_type: 'pharmacy', phone: '0800',
            });
            setToken(answer.token);
            return answer.token;
          });
          await cloud.script('/scripts', { path: '/api/v1/stores', method: 'GET', action: 'unauthorized' });
          const stores = await page.evaluate(() => /** @type {any} */ (globalThis).__cloudCheck.apiClient.getStores());
          expect(Array.isArray(stores), `stores answer ${JSON.stringify(stores)}`);
          const recorded = await cloud.list('requests');
          const refreshes = recorded.filter((r) => r.method === 'POST' && r.path === '/api/v1/refresh');
          const gets = recorded.filter((r) => r.method === 'GET' && r.path === '/api/v1/stores');
          expect(refreshes.length === 1, `${refreshes.length} refreshes`);
          expect(gets.length === 2, `${gets.length} GET /stores`);
          const old = createHash('sha256').update(token).digest('hex');
          expect(gets[0].token_sha256 === old, 'the first call did not carry the old token');
          expect(typeof gets[1].token_sha256 === 'string' && gets[1].token_sha256 !== old, 'the retry did not carry a new token');
        }),
    },
  ];
}
