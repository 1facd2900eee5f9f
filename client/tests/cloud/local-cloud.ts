/// <reference types="node" />
// Starts the local cloud for a test: an OS-chosen port on 127.0.0.1, ready once it prints its
// first line, its admin token read from the data folder. Null when the program is not built.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// A string, not a URL object: a page-like test environment brings its own URL class.
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const LOCAL_CLOUD_BINARY = process.env.TAVIMOR_LOCAL_CLOUD ?? join(repo, 'build', 'local-cloud', 'tavimor-local-cloud');

export const localCloudBuilt = () => existsSync(LOCAL_CLOUD_BINARY);

export interface RecordedRequest {
  method: string;
  path: string;
  status: number;
  /** The device headers the cloud saw. */
  headers: Record<string, string>;
  /** SHA-256 (hex) of the bearer token, or null. */
  token_sha256: string | null;
  body: unknown;
}

/** A scripted answer: a status with a body, a 401, a dropped connection, a delay, or an HTML page. */
export type ScriptedAnswer = { status: number; body?: unknown } | { drop: true } | { delayMs: number } | { html: true };

export const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');

function scriptBody(path: string, method: string | undefined, answer: ScriptedAnswer): Record<string, unknown> {
  const base = { path: `/api/v1${path}`, method };
  if ('drop' in answer) return { ...base, action: 'drop' };
  if ('html' in answer) return { ...base, action: 'html' };
  if ('delayMs' in answer) return { ...base, action: 'delay', delay_ms: answer.delayMs };
  if (answer.status === 401 && answer.body === undefined) return { ...base, action: 'unauthorized' };
  return { ...base, action: 'status', status: answer.status, body: answer.body };
}

export interface LocalCloud {
  origin: string;
  /** The API base address: origin + "/api/v1". */
  api: string;
  admin<T = unknown>(path: string, body?: unknown, method?: string): Promise<T>;
  /** Scripts the next answers of an API path (relative to the base address), in order. */
  script(path: string, answers: ScriptedAnswer[], method?: string): Promise<void>;
  requests(): Promise<RecordedRequest[]>;
  /** Forgets the recorded requests and any scripted answer not used yet. */
  clearRequests(): Promise<void>;
  /** Posts of one kind: "client-errors", "envelopes" or "support", each {body, meta, received_at}. */
  posts(kind: string): Promise<Array<{ body: unknown }>>;
  stop(): Promise<void>;
}

export async function startLocalCloud(): Promise<LocalCloud> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tavimor-cloud-'));
  const child: ChildProcess = spawn(LOCAL_CLOUD_BINARY, ['--data-dir', dataDir, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const firstLine = await new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => done(line));
    child.once('exit', (code) => fail(new Error(`the local cloud exited with ${code} before it listened`)));
  });
  const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(firstLine);
  if (!match) throw new Error(`unexpected first line from the local cloud: ${firstLine}`);
  const origin = match[1]!;
  const adminToken = readFileSync(join(dataDir, 'admin-token'), 'utf8').trim();

  async function admin<T>(path: string, body?: unknown, method?: string): Promise<T> {
    const response = await fetch(`${origin}/__admin/${path}`, {
      method: method ?? (body === undefined ? 'GET' : 'POST'),
      headers: { 'X-Admin-Token': adminToken, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`admin ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  return {
    origin,
    api: `${origin}/api/v1`,
    admin,
    script: async (path, answers, method) => {
      for (const answer of answers) await admin('scripts', scriptBody(path, method, answer));
    },
    requests: () => admin<RecordedRequest[]>('requests'),
    clearRequests: async () => {
      await admin('requests', undefined, 'DELETE');
      await admin('scripts', undefined, 'DELETE');
    },
    posts: (kind) => admin<Array<{ body: unknown }>>(kind),
    stop: async () => {
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
