import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, markUnrepeatable } from './errors';
import { withNetworkRetry } from './retry';

describe('withNetworkRetry', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('retries failures without a status after 500 ms and then 1,000 ms', async () => {
    const fn = vi.fn<() => Promise<string>>()
      .mockRejectedValueOnce(new TypeError('Failed to fetch'))
      .mockRejectedValueOnce(new TypeError('Failed to fetch'))
      .mockResolvedValueOnce('ok');
    const result = withNetworkRetry(fn);
    await vi.advanceTimersByTimeAsync(499);
    expect(fn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fn).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(fn).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe('ok');
    expect(fn).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['an HTTP answer', () => new ApiError('Server Error', 500, undefined)],
    ['a failure of a call not safe to send twice', () => markUnrepeatable(new Error('The cloud did not answer within 30 seconds.'))],
  ])('throws %s after one attempt', async (_name, make) => {
    const error = make();
    const fn = vi.fn(async () => {
      throw error;
    });
    await expect(withNetworkRetry(fn)).rejects.toBe(error);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('throws the last error after the last attempt', async () => {
    let n = 0;
    const fn = vi.fn(async () => {
      throw new Error(`attempt ${++n}`);
    });
    const result = withNetworkRetry(fn, { attempts: 2, baseDelayMs: 10 });
    const settled = expect(result).rejects.toThrow('attempt 2');
    await vi.advanceTimersByTimeAsync(10);
    await settled;
  });
});
