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

/** @param {new (message: string) => Error} SkipCheck */
export function runAppChecks(SkipCheck) {
  return [
    {
      name: 'the run command brings its cloud: a business set up in browser mode lands signed in, and SIGTERM ends the cloud and the server',
      run: async () => {
        if (!existsSync(cloudBinary)) throw new SkipCheck(`the local cloud is not built (${cloudBinary})`);
        const dataHome = mkdtempSync(join(tmpdir(), 'tavimor-run-app-'));
        /** @type {NodeJS.ProcessEnv} */
        const env = { ...process.env, PORT: String(await freePort()), XDG_DATA_HOME: dataHome, TAVIMOR_SKIP_SETUP: '1' };
        delete env.DISPLAY;
        delete env.WAYLAND_DISPLAY;
        delete env.TAVIMOR_CLOUD_URL;
        const script = spawn(runApp, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let output = '';
        script.stdout.on('data', (chunk) => (output += String(chunk)));
        script.stderr.on('data', (chunk) => (output += String(chunk)));
        let exited = false;
        script.once('exit', () => (exited = true));
        /** @type {Array<{ pid: number, name: string }>} */
        let children = [];
        try {
          await waitUntil(() => APP_LINE.test(output) || exited, 60_000, 'the run command to serve the app');
          expect(!exited, `the run command ended early:\n${output}`);
          const api = /** @type {string} */ (CLOUD_LINE.exec(output)?.[1]);
          const app = /** @type {string} */ (APP_LINE.exec(output)?.[1]);
          expect(Boolean(api), `no "Cloud API at" line of its own:\n${output}`);
          const cloudDir = join(dataHome, 'tavimor', 'cloud');
          expect(existsSync(join(cloudDir, 'local-cloud.sqlite')), 'the cloud keeps no data in the user data folder');
          for (let i = 0; i < 300; i++) {
            if (await fetch(app).then((r) => r.ok, () => false)) break;
            await new Promise((done) => setTimeout(done, 100));
          }
          children = childrenOf(/** @type {number} */ (script.pid));
          const names = children.map((c) => c.name).sort();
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
          const origin = new URL(api).origin;
          const recorded = await fetch(`${origin}/__admin/requests?path=/api/v1/register`, { headers: { 'X-Admin-Token': token } }).then((r) => r.json());
          expect(recorded.length === 1 && recorded[0].status === 200, `the cloud saw ${JSON.stringify(recorded)}`);

          script.kill('SIGTERM');
          await waitUntil(() => exited, 20_000, 'the run command to end');
          const left = children.filter((child) => alive(child.pid));
          expect(left.length === 0, `still running after SIGTERM: ${left.map((c) => `${c.name} ${c.pid}`).join(', ')}`);
          expect(!(await fetch(app).then(() => true, () => false)), 'the app is still served');
        } finally {
          if (!exited) script.kill('SIGTERM');
          for (const child of children) if (alive(child.pid)) process.kill(child.pid, 'SIGTERM');
          rmSync(dataHome, { recursive: true, force: true });
        }
      },
    },
  ];
}
