import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';
import { createCoreClient } from '../core/client';
import { createFakeSystemConfigCore } from '../core/transports/fake';
import { invalidateTables } from './invalidate';
import { tableQuery } from './keys';
import { createQueryClient } from './query-client';

async function seed(client: QueryClient, query: { queryKey: readonly unknown[]; meta?: { tables: readonly string[] } }) {
  await client.prefetchQuery({ ...query, queryFn: () => 'cached' });
}

const isInvalid = (client: QueryClient, queryKey: readonly unknown[]) =>
  client.getQueryCache().find({ queryKey, exact: true })?.state.isInvalidated;

describe('invalidation from answer tables', () => {
  it('invalidates the queries reading a touched table, and those that name no tables', async () => {
    const client = new QueryClient();
    const configs = tableQuery(['system_configs', 'demo'], ['system_configs']);
    const products = tableQuery(['products'], ['products']);
    const mixed = tableQuery(['posProducts'], ['products', 'system_configs']);
    const untracked = { queryKey: ['legacy'] };
    const never = tableQuery(['online_orders'], []);
    for (const q of [configs, products, mixed, untracked, never]) await seed(client, q);

    await invalidateTables(client, ['system_configs']);

    expect(isInvalid(client, configs.queryKey)).toBe(true);
    expect(isInvalid(client, mixed.queryKey)).toBe(true);
    expect(isInvalid(client, untracked.queryKey)).toBe(true);
    expect(isInvalid(client, products.queryKey)).toBe(false);
    expect(isInvalid(client, never.queryKey)).toBe(false);
  });

  it('puts the table, the store and the user into the key', () => {
    const query = tableQuery(['system_configs', 'demo'], ['system_configs'], { storeId: 's1', userId: 'u1' });
    expect(query).toEqual({ queryKey: ['system_configs', 'demo', 's1', 'u1'], meta: { tables: ['system_configs'] } });
  });

  it('refreshes an observed read after a write through the core', async () => {
    const queryClient = createQueryClient();
    const core = createCoreClient({
      transport: createFakeSystemConfigCore({ demo: 'old' }),
      onTables: (tables) => void invalidateTables(queryClient, tables),
    });
    const read = tableQuery(['system_configs', 'demo'], ['system_configs']);
    const observer = new QueryObserver(queryClient, { ...read, queryFn: () => core.call('getSystemConfig', ['demo']) });
    const stop = observer.subscribe(() => undefined);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe('old'));
    await core.call('setSystemConfig', ['demo', 'new']);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe('new'));
    stop();
  });

  it('reads a query again when a write lands while its first read is under way', async () => {
    const client = new QueryClient();
    const read = tableQuery(['system_configs', 'demo'], ['system_configs']);
    // The first read was made before the write and answers after it.
    let answerFirst: (value: string) => void = () => undefined;
    const answers = [new Promise<string>((resolve) => (answerFirst = resolve)), Promise.resolve('new')];
    const queryFn = vi.fn(() => answers.shift() ?? Promise.resolve('new'));
    const observer = new QueryObserver(client, { ...read, queryFn });
    const stop = observer.subscribe(() => undefined);
    await vi.waitFor(() => expect(queryFn).toHaveBeenCalledTimes(1));

    await Promise.race([invalidateTables(client, ['system_configs']), new Promise((resolve) => setTimeout(resolve, 10))]);
    answerFirst('old');

    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe('new'));
    expect(queryFn).toHaveBeenCalledTimes(2);
    stop();
  });

  it('reads a query asking for a quiet period again only once writes pause, and only once', async () => {
    vi.useFakeTimers();
    try {
      const client = new QueryClient();
      const badge = { ...tableQuery(['badge'], ['stock_batches']), meta: { tables: ['stock_batches'], refreshAfterQuietMs: 5000 } };
      const list = tableQuery(['list'], ['stock_batches']);
      const reads = { badge: 0, list: 0 };
      const observe = (query: typeof list, name: keyof typeof reads) =>
        new QueryObserver(client, { ...query, queryFn: () => ++reads[name] }).subscribe(() => undefined);
      const stops = [observe(badge, 'badge'), observe(list, 'list')];
      await vi.waitFor(() => expect(reads).toEqual({ badge: 1, list: 1 }));

      for (let sale = 0; sale < 3; sale++) {
        await invalidateTables(client, ['stock_batches']);
        await vi.advanceTimersByTimeAsync(2000);
      }
      expect(isInvalid(client, badge.queryKey)).toBe(true);
      expect(reads.badge).toBe(1);
      expect(reads.list).toBeGreaterThan(1);

      await vi.advanceTimersByTimeAsync(5000);
      expect(reads.badge).toBe(2);
      expect(isInvalid(client, badge.queryKey)).toBe(false);
      stops.forEach((stop) => stop());
    } finally {
      vi.useRealTimers();
    }
  });
});
