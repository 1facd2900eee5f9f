// Every cloud request has a deadline, so a cloud that never answers cannot hang a sync or a
// sign-in. A missed deadline fails like a network failure: no status, a finished sentence.
import { markUnreachable } from './errors';

export const REQUEST_TIMEOUT_MS = 30_000;
export const SYNC_TIMEOUT_MS = 60_000;
export const REFRESH_TIMEOUT_MS = 5_000;

export class CloudTimeoutError extends Error {
  constructor(ms: number) {
    super(`The cloud did not answer within ${ms / 1000} seconds.`);
    this.name = 'CloudTimeoutError';
  }
}

/** fetch that gives up after `ms`; the caller's own abort signal still works. */
export async function timedFetch(url: string, ms: number, init: RequestInit = {}): Promise<Response> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, ms);
  const outer = init.signal;
  const forward = () => controller.abort();
  outer?.addEventListener('abort', forward);
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    return response;
  } catch (error) {
    if (timedOut) throw new CloudTimeoutError(ms);
    // The caller's own abort is not a connection failure.
    throw outer?.aborted ? error : markUnreachable(error);
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', forward);
  }
}

/** Reads a body under the same deadline as the request that produced it. */
export async function withDeadline<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new CloudTimeoutError(ms)), ms);
  });
  try {
    return await Promise.race([work, deadline]);
  } finally {
    clearTimeout(timer);
  }
}
