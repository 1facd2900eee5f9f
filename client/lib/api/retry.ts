import { isUnrepeatable } from './errors';

export interface NetworkRetryOptions {
  attempts?: number;
  baseDelayMs?: number;
}

function hasStatus(error: unknown): boolean {
  return error !== null && typeof error === 'object' && (error as { status?: unknown }).status !== undefined;
}

/**
 * Calls `fn` again after a failure without an HTTP answer, waiting 500 ms, then 1,000 ms, ...
 * An HTTP answer is final, and so is a failure of a cloud call that is not safe to send twice:
 * the first attempt may have reached the cloud.
 */
export async function withNetworkRetry<T>(fn: () => Promise<T>, { attempts = 3, baseDelayMs = 500 }: NetworkRetryOptions = {}): Promise<T> {
  let lastError: unknown;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      return await fn();
    } catch (error) {
      if (hasStatus(error) || isUnrepeatable(error)) throw error;
      lastError = error;
      if (attempt < attempts) await new Promise((resolve) => setTimeout(resolve, baseDelayMs * 2 ** (attempt - 1)));
    }
  }
  throw lastError;
}
