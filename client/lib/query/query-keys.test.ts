import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it } from 'vitest';
import { invalidateTables } from './invalidate';
import { queryKeys, setQueryScope } from './query-keys';

afterEach(() => setQueryScope({ storeId: null, userId: null }));

const isInvalid = (client: QueryClient, queryKey: readonly unknown[]) =>
  client.getQueryCache().find({ queryKey, exact: true })?.state.isInvalidated;

describe('query keys', () => {
  it('a product write refreshes product reads and the till list, not expenses', async () => {
    const client = new QueryClient();
    const reads = [queryKeys.products.all(), queryKeys.pos.products(), queryKeys.expenses.all(), queryKeys.onlineOrders.all()];
    for (const read of reads) await client.prefetchQuery({ ...read, queryFn: () => 'cached' });
    await invalidateTables(client, ['products']);
    expect(reads.map((read) => isInvalid(client, read.queryKey))).toEqual([true, true, false, false]);
  });

  it('switching store or user changes every key', () => {
    setQueryScope({ storeId: 'store-a', userId: 'u1' });
    const first = queryKeys.products.detail('p1').queryKey;
    setQueryScope({ storeId: 'store-b', userId: 'u1' });
    const second = queryKeys.products.detail('p1').queryKey;
    expect(first).toEqual(['products', 'detail', 'p1', 'store-a', 'u1']);
    expect(second).toEqual(['products', 'detail', 'p1', 'store-b', 'u1']);
  });

  it('fills absent filters the way the expense screens name them', () => {
    expect(queryKeys.expenses.page(undefined, 2).queryKey.slice(0, 8)).toEqual(['expenses', 'page', 'all', 2, '', 'All', '', '']);
    expect(queryKeys.stockBatches.outstandingBackorders(['a', 'b']).queryKey[1]).toBe('a,b');
    expect(queryKeys.stockBatches.outstandingBackorders().queryKey[1]).toBe('all');
    expect(queryKeys.staff.users().queryKey.slice(0, 2)).toEqual(['users', 'all']);
  });
});
