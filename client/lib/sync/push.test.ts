// @vitest-environment jsdom
// The shell's small push helpers: the delivered-age counters, the one-time orphan re-queue
// and the pending-count refresh.
import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../storage/keys';
import { refreshPendingCount, requeueOrphanedRowsOnce } from './conflicts';
import { addDeliveredAges, drainDeliveredAges, peekDeliveredAges } from './telemetry';

beforeEach(() => localStorage.clear());

describe('delivered-age counters', () => {
  const ages = (under_1m: number, over_1d = 0) => ({ under_1m, under_5m: 0, under_1h: 0, under_1d: 0, over_1d });

  it('add up across batches until drained', () => {
    expect(peekDeliveredAges()).toBeNull();
    addDeliveredAges(ages(2));
    addDeliveredAges(null);
    addDeliveredAges(ages(0));
    addDeliveredAges(ages(3, 1));
    expect(peekDeliveredAges()).toEqual(ages(5, 1));
    expect(drainDeliveredAges()).toEqual(ages(5, 1));
    expect(drainDeliveredAges()).toBeNull();
  });

  it('read damaged storage as zero counts or none', () => {
    localStorage.setItem(STORAGE_KEYS.syncDeliveredAges, '{"under_1m": "7", "over_1d": 2}');
    expect(peekDeliveredAges()).toEqual(ages(0, 2));
    localStorage.setItem(STORAGE_KEYS.syncDeliveredAges, 'not json');
    expect(peekDeliveredAges()).toBeNull();
  });
});

describe('requeueOrphanedRowsOnce', () => {
  it('runs once per device and marks it', async () => {
    const call = vi.fn(async () => ({ customers: 2 }));
    const core = { call } as never;
    expect(await requeueOrphanedRowsOnce(core, ['customers'], () => 0)).toEqual({ customers: 2 });
    expect(localStorage.getItem(STORAGE_KEYS.orphanRequeueMarker)).toBe('1970-01-01T00:00:00.000Z');
    expect(await requeueOrphanedRowsOnce(core, ['customers'])).toBeNull();
    expect(call).toHaveBeenCalledTimes(1);
    expect(call).toHaveBeenCalledWith('requeueOrphanedRows', [['customers']]);
  });

  it('leaves the marker unset when the re-queue fails, so it runs again', async () => {
    const core = { call: async () => Promise.reject(new Error('disk full')) } as never;
    await expect(requeueOrphanedRowsOnce(core, ['customers'])).rejects.toThrow('disk full');
    expect(localStorage.getItem(STORAGE_KEYS.orphanRequeueMarker)).toBeNull();
  });
});

describe('refreshPendingCount', () => {
  it('refreshes only the queries that read the sync queue', async () => {
    const client = new QueryClient();
    const seed = (key: string, tables?: string[]) =>
      client.getQueryCache().build(client, { queryKey: [key], meta: tables ? { tables } : undefined }).setData(1);
    seed('pending', ['_sync_queue']);
    seed('products', ['products']);
    seed('undeclared');
    await refreshPendingCount(client);
    const stale = (key: string) => client.getQueryState([key])?.isInvalidated;
    expect([stale('pending'), stale('products'), stale('undeclared')]).toEqual([true, false, false]);
  });
});
