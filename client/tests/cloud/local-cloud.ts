/// <reference types="node" />
// Conveniences over the shared local-cloud starter for the API client's tests: scripted
// answers by kind, recorded requests, posts, and the token hash the cloud records.
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startLocalCloud as startShared } from '../../scripts/local-cloud.mjs';

// A string, not a URL object: a page-like test environment brings its own URL class.
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const binary = process.env.TAVIMOR_LOCAL_CLOUD || join(repo, 'build', 'local-cloud', 'tavimor-local-cloud');

export const localCloudBuilt = () => existsSync(binary);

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
  /** The API base address. */
  api: string;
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
  const cloud = await startShared({ binary });
  return {
    api: cloud.apiUrl,
    script: async (path, answers, method) => {
      for (const answer of answers) await cloud.admin('POST', '/scripts', scriptBody(path, method, answer));
    },
    requests: () => cloud.requests(),
    clearRequests: async () => {
      await cloud.admin('DELETE', '/requests');
      await cloud.admin('DELETE', '/scripts');
    },
    posts: (kind) => cloud.admin('GET', `/${kind}`),
    stop: async () => void (await cloud.stop()),
  };
}
