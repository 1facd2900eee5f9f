/// <reference types="node" />
// Starts the local cloud for a test: an OS-chosen port on 127.0.0.1, ready once it prints its
// first line, its admin token read from the data folder. Null when the program is not built.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = resolve(fileURLToPath(new URL('../../..', import.meta.url)));
export const LOCAL_CLOUD_BINARY = process.env.TAVIMOR_LOCAL_CLOUD ?? join(repo, 'build', 'local-cloud', 'tavimor-local-cloud');

export const localCloudBuilt = () => existsSync(LOCAL_CLOUD_BINARY);

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export interface LocalCloud {
  origin: string;
  /** The API base address: origin + "/api/v1". */
  api: string;
  admin<T = unknown>(path: string, body?: unknown): Promise<T>;
  /** Scripts the next answers of a path: {status, body} | {drop: true} | {delayMs} | {html: true}. */
  script(path: string, answers: unknown[], method?: string): Promise<void>;
  requests(): Promise<RecordedRequest[]>;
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

  async function admin<T>(path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${origin}/__admin/${path}`, {
      method: body === undefined ? 'GET' : 'POST',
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
    script: async (path, answers, method) => void (await admin('script', { path: `/api/v1${path}`, method, answers })),
    requests: async () => {
      const answer = await admin<RecordedRequest[] | { requests: RecordedRequest[] }>('requests');
      return Array.isArray(answer) ? answer : answer.requests;
    },
    stop: async () => {
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
