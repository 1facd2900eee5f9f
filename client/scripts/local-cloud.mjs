// @ts-check
// Starts the local cloud (build/local-cloud/tavimor-local-cloud) for a test: a temporary data
// folder, an OS-chosen port learnt from the server's first stdout line, the admin token read
// from the folder. No sleeps and no fixed ports. Used by Vitest tests and the browser runner.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoDir = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const READY = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/;

/** @type {Set<import('node:child_process').ChildProcess>} */
const running = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGTERM');
});

/** The binary: TAVIMOR_LOCAL_CLOUD, else the native build's. */
export function localCloudBinary() {
  const binary = process.env.TAVIMOR_LOCAL_CLOUD || join(repoDir, 'build', 'local-cloud', 'tavimor-local-cloud');
  if (!existsSync(binary)) {
    throw new Error(`no local cloud at ${binary}: build it (tools/setup.sh), or set TAVIMOR_LOCAL_CLOUD.`);
  }
  return binary;
}

/**
 * Spawns the server on `dataDir` and resolves once its first line names the address.
 * @param {string} binary
 * @param {string} dataDir
 * @returns {Promise<{ child: import('node:child_process').ChildProcess, baseUrl: string, port: number }>}
 */
function spawnServer(binary, dataDir) {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(binary, ['--data-dir', dataDir, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    let started = false;
    const fail = (/** @type {string} */ why) => {
      if (started) return;
      started = true;
      child.kill('SIGTERM');
      rejectStart(new Error(`the local cloud did not start: ${why}${stderr ? `\n${stderr.trim()}` : ''}`));
    };
    child.stderr?.on('data', (chunk) => {
      stderr += String(chunk);
    });
    child.stdout?.on('data', (chunk) => {
      if (started) return;
      stdout += String(chunk);
      const end = stdout.indexOf('\n');
      if (end < 0) return;
      const match = READY.exec(stdout.slice(0, end));
      if (!match) return fail(`first line was "${stdout.slice(0, end)}"`);
      started = true;
      running.add(child);
      resolveStart({ child, baseUrl: /** @type {string} */ (match[1]), port: Number(match[2]) });
    });
    child.once('error', (error) => fail(error.message));
    child.once('exit', (code, signal) => {
      running.delete(child);
      fail(`it exited (${signal ?? code})`);
    });
  });
}

/**
 * @typedef {object} LocalCloud
 * @property {string} baseUrl          http://127.0.0.1:PORT
 * @property {string} apiUrl           baseUrl + "/api/v1", the till's API base address
 * @property {string} dsn              crash-report DSN aimed at this server
 * @property {number} port
 * @property {string} adminToken       the X-Admin-Token of the test controls
 * @property {string} dataDir
 * @property {(method: string, path: string, body?: unknown) => Promise<any>} admin
 *   a call to /__admin + path; resolves with the JSON answer, rejects on a non-2xx status
 * @property {(path?: string) => Promise<any[]>} requests  recorded requests, optionally of one path
 * @property {() => Promise<void>} restart  stops and starts again on the same folder (new port)
 * @property {() => Promise<number | null>} stop  SIGTERM; resolves with the exit code and removes
 *   a folder it made
 */

/**
 * Starts a local cloud.
 * @param {{ binary?: string, dataDir?: string }} [options] dataDir: keep state in this folder
 *   (it is not removed); default a fresh temporary folder, removed by stop()
 * @returns {Promise<LocalCloud>}
 */
export async function startLocalCloud(options = {}) {
  const binary = options.binary ?? localCloudBinary();
  const ownsDir = !options.dataDir;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'tavimor-local-cloud-'));
  let server = await spawnServer(binary, dataDir);
  const adminToken = readFileSync(join(dataDir, 'admin-token'), 'utf8').trim();

  /** @param {import('node:child_process').ChildProcess} child */
  const terminate = (child) =>
    /** @type {Promise<number | null>} */ (
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done(child.exitCode);
        child.once('exit', (code) => done(code));
        child.kill('SIGTERM');
      })
    );

  /** @type {LocalCloud} */
  const cloud = {
    get baseUrl() {
      return server.baseUrl;
    },
    get apiUrl() {
      return `${server.baseUrl}/api/v1`;
    },
    get dsn() {
      return `http://tavimor-local@127.0.0.1:${server.port}/1`;
    },
    get port() {
      return server.port;
    },
    adminToken,
    dataDir,
    async admin(method, path, body) {
      const response = await fetch(`${server.baseUrl}/__admin${path}`, {
        method,
        headers: { 'X-Admin-Token': adminToken, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) throw new Error(`admin ${method} ${path}: ${response.status} ${answer.message ?? ''}`);
      return answer;
    },
    async requests(path) {
      return cloud.admin('GET', `/requests${path ? `?path=${encodeURIComponent(path)}` : ''}`);
    },
    async restart() {
      await terminate(server.child);
      server = await spawnServer(binary, dataDir);
    },
    async stop() {
      const code = await terminate(server.child);
      if (ownsDir) rmSync(dataDir, { recursive: true, force: true });
      return code;
    },
  };
  return cloud;
}
