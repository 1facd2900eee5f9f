// @ts-check
// The README's run command as a newcomer meets it, with no display: tools/run-app.sh starts its
// own local cloud and serves the app, the page learns the cloud's address from the server (no
// storage set by hand), a business is set up through the form and lands signed in; SIGTERM to
// the script then ends the cloud and the server with it.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { clientDir, expect, withBrowserPage } from './harness.mjs';
import { startLocalCloud } from './local-cloud.mjs';

const repoDir = resolve(clientDir, '..');
const runApp = join(repoDir, 'tools', 'run-app.sh');
const cloudBinary = join(repoDir, 'build', 'local-cloud', 'tavimor-local-cloud');
const CLOUD_LINE = /^Cloud API at (http:\/\/127\.0\.0\.1:\d+\/api\/v1)$/m;
const APP_LINE = /^Tavimor \(browser mode\) at (http:\/\/localhost:\d+\/)$/m;

/** A port nothing listens on now: one the system handed out, then let go. */
async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', () => done(undefined)));
  const address = server.address();
  await new Promise((done) => server.close(() => done(undefined)));
  if (!address || typeof address === 'string') throw new Error('no port');
  return address.port;
}

/** Process ids whose parent is `parent`, each with its command name. */
function childrenOf(/** @type {number} */ parent) {
  /** @type {Array<{ pid: number, name: string }>} */
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // "pid (name) state ppid ...": the name may hold blanks and parentheses.
      const close = stat.lastIndexOf(')');
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (ppid === parent) children.push({ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // Ended while the folder was read.
    }
  }
  return children;
}

function alive(/** @type {number} */ pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** @param {() => boolean} condition @param {number} ms @param {string} what */
async function waitUntil(condition, ms, what) {
  const until = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

/**
 * Starts the run command with no display, its own port and data folder, and `extra` settings.
 * @param {Record<string, string>} extra
 */
async function startRunApp(extra = {}) {
  const dataHome = mkdtempSync(join(tmpdir(), 'tavimor-run-app-'));
  /** @type {NodeJS.ProcessEnv} */
  const env = { ...process.env, PORT: String(await freePort()), XDG_DATA_HOME: dataHome, TAVIMOR_SKIP_SETUP: '1' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.TAVIMOR_CLOUD_URL;
  Object.assign(env, extra);
  const script = spawn(runApp, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = {
    script,
    dataHome,
    output: '',
    exited: false,
    /** @type {number | null} */
    code: null,
    /** @type {Array<{ pid: number, name: string }>} */
    children: [],
    /** Waits for the app's line, then until the server answers; notes the script's children. */
    async served() {
      await waitUntil(() => APP_LINE.test(run.output) || run.exited, 60_000, 'the run command to serve the app');
      expect(!run.exited, `the run command ended early:\n${run.output}`);
      const app = /** @type {string} */ (APP_LINE.exec(run.output)?.[1]);
      for (let i = 0; i < 300; i++) {
        if (await fetch(app).then((r) => r.ok, () => false)) break;
        await new Promise((done) => setTimeout(done, 100));
      }
      run.children = childrenOf(/** @type {number} */ (script.pid));
      return { app, api: CLOUD_LINE.exec(run.output)?.[1] };
    },
    /** SIGTERM, then every process the script started must have ended with it. */
    async stop() {
      script.kill('SIGTERM');
      await waitUntil(() => run.exited, 20_000, 'the run command to end');
      const left = run.children.filter((child) => alive(child.pid));
      expect(left.length === 0, `still running after SIGTERM: ${left.map((c) => `${c.name} ${c.pid}`).join(', ')}`);
    },
    cleanUp() {
      if (!run.exited) script.kill('SIGTERM');
      for (const child of run.children) if (alive(child.pid)) process.kill(child.pid, 'SIGTERM');
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
  script.stdout.on('data', (chunk) => (run.output += String(chunk)));
  script.stderr.on('data', (chunk) => (run.output += String(chunk)));
  script.once('exit', (code) => {
    run.exited = true;
    run.code = code;
  });
  return run;
}

/** @param {new (message: string) => Error} SkipCheck */
export function runAppChecks(SkipCheck) {
  return [
    {
      name: 'the run command brings its cloud: a business set up in browser mode lands signed in, and SIGTERM ends the cloud and the server',
      run: async () => {
        if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
        const run = await startRunApp();
        try {
          const { app, api } = await run.served();
          expect(Boolean(api), `no "Cloud API at" line of its own:\n${run.output}`);
          const cloudDir = join(run.dataHome, 'tavimor', 'cloud');
          expect(existsSync(join(cloudDir, 'local-cloud.sqlite')), 'the cloud keeps no data in the user data folder');
          const names = run.children.map((c) => c.name).sort();
          expect(names.length === 2 && names.includes('node') && names.some((n) => n.startsWith('tavimor-local')), `children: ${names.join(', ')}`);

          await withBrowserPage(async (page) => {
            await page.setViewportSize({ width: 1280, height: 800 });
            await page.goto(app);
            const press = async (/** @type {string} */ selector) => {
              await page.focus(selector);
              await page.keyboard.press('Enter');
            };
            const typeInto = async (/** @type {string} */ selector, /** @type {string} */ text) => {
              await page.focus(selector);
              await page.keyboard.type(text);
            };
            await press('#launch-system');
            await page.getByText('No Local Accounts Found').waitFor({ timeout: 30_000 });
            await press('button:has-text("Setup New Store")');
            await press('#setup-choice-register');
            await typeInto('#store-name', 'First Run Pharmacy');
            await typeInto('#register-email', `first-run-${Date.now()}@example.test`);
            await typeInto('#register-phone', '08012345678');
            await typeInto('#register-password', 'first run password');
            await typeInto('#register-confirm', 'first run password');
            await typeInto('#first-name', 'Ngozi');
            await typeInto('#last-name', 'Eze');
            await typeInto('#register-username', 'ngozi');
            await typeInto('#register-form input[aria-label^="Secure PIN"]', '3917');
            await press('#complete-setup');
            await page.waitForURL('**/dashboard', { timeout: 60_000 });
            const stored = await page.evaluate(() => ({ user: localStorage.getItem('tavim_user'), override: localStorage.getItem('tavim_api_url') }));
            expect(JSON.parse(stored.user ?? '{}').username === 'ngozi', `signed in as ${stored.user}`);
            expect(stored.override === null, `the cloud address was stored: ${stored.override}`);
          });
          const token = readFileSync(join(cloudDir, 'admin-token'), 'utf8').trim();
          const recorded = await fetch(`${new URL(/** @type {string} */ (api)).origin}/__admin/requests?path=/api/v1/register`, {
            headers: { 'X-Admin-Token': token },
          }).then((r) => r.json());
          const registered = recorded.filter((/** @type {any} */ r) => r.method === 'POST');
          expect(registered.length === 1 && registered[0].status === 200, `the cloud saw ${JSON.stringify(recorded)}`);

          await run.stop();
          expect(!(await fetch(app).then(() => true, () => false)), 'the app is still served');
        } finally {
          run.cleanUp();
        }
      },
    },
    {
      name: 'the run command with TAVIMOR_CLOUD_URL starts no cloud and serves that address; an address that would go in clear is refused',
      run: async () => {
        if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
        const cloud = await startLocalCloud({ binary: cloudBinary });
        const run = await startRunApp({ TAVIMOR_CLOUD_URL: `${cloud.baseUrl}/` });
        try {
          const { app, api } = await run.served();
          expect(api === cloud.apiUrl, `printed ${api} for ${cloud.baseUrl}:\n${run.output}`);
          expect(run.children.map((c) => c.name).join() === 'node', `started ${run.children.map((c) => c.name).join(', ')}`);
          const config = await fetch(new URL('/cloud-config.js', app)).then((r) => r.text());
          expect(config.trim() === `globalThis.TAVIMOR_CLOUD_API_URL = ${JSON.stringify(cloud.apiUrl)};`, `served ${config}`);
          expect(!existsSync(join(run.dataHome, 'tavimor', 'cloud')), 'a local cloud folder was made');
          await run.stop();
        } finally {
          run.cleanUp();
          await cloud.stop();
        }
        for (const address of ['http://cloud.example.com/api/v1', 'http://10.0.2.2:8000', 'ftp://127.0.0.1/api/v1', 'https://cloud.example.com/x y']) {
          const refused = await startRunApp({ TAVIMOR_CLOUD_URL: address });
          try {
            await waitUntil(() => refused.exited, 20_000, `the run command to refuse ${address}`);
            expect(refused.code === 2, `${address}: exit ${refused.code}`);
            expect(refused.output.includes(`TAVIMOR_CLOUD_URL must be an https:// address, or http:// on this machine`), `${address}: ${refused.output}`);
            expect(!refused.output.includes('Cloud API at'), `${address} was used`);
          } finally {
            refused.cleanUp();
          }
        }
      },
    },
  ];
}
