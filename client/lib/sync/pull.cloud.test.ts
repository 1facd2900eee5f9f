// @vitest-environment jsdom
// The pull over the real WebAssembly core against a local cloud the test starts: several
// pages land with their windows, movements settle their batches, and a connection lost
// between pages leaves what landed so the next run resumes without a gap or a repeat.
import { describe, expect, it, vi } from 'vitest';
import { cloudAndCoreSuite } from '../../tests/cloud/core-suite';
import { localCloudBuilt, type LocalCloud } from '../../tests/cloud/local-cloud';
import { apiClient } from '../api/client';
import { setToken } from '../api/token';
import { direct, type RealCore } from '../auth/testing/real-core';
import type { CoreClient } from '../core';
import { pullChanges, SETUP_READY_HOLD_MS, type PullRun } from './pull';

vi.setConfig({ testTimeout: 60_000 });

const PRODUCTS = 520; // more than one 500-row page

let cloud: LocalCloud;
let core: RealCore;
let account = 0;

async function storeWithRows(): Promise<string> {
  account += 1;
  const answer = (await apiClient.register({
    first_name: 'Ada', last_name: 'Obi', email: `pull${account}-${Date.now()}@example.test`, username: `pull${account}`,
    // The cloud keeps the PIN's hash only, never the digits.
    pin: `$2b$10$${'a'.repeat(53)}`, password: 'correct horse battery', store_name: `Store ${account}`, store_type: 'pharmacy', phone: '0800',
  })) as unknown as { token: string; store_id: string };
  setToken(answer.token);
  const store = answer.store_id;
  const at = '2026-12-01T10:00:00.000Z';
  const changes: unknown[] = [];
  const change = (table: string, payload: Record<string, unknown>) =>
    changes.push({ id: changes.length + 1, table_name: table, record_id: payload.id, operation: 'INSERT', payload,
      created_at: at, retry_count: 0, last_error: null, next_retry_at: null });
  for (let i = 0; i < PRODUCTS; i++)
    change('products', { id: `p-${account}-${i}`, name: `Product ${i}`, selling_price: 10, store_id: store, created_at: at, updated_at: at });
  change('stock_batches', { id: `b-${account}`, product_id: `p-${account}-0`, batch_number: 'B1', quantity: 0, is_active: 1, store_id: store });
  change('stock_movements', { id: `m-${account}-in`, stock_batch_id: `b-${account}`, product_id: `p-${account}-0`,
    movement_type: 'purchase', quantity: 12, store_id: store });
  change('stock_movements', { id: `m-${account}-out`, stock_batch_id: `b-${account}`, product_id: `p-${account}-0`,
    movement_type: 'sale', quantity: -5, store_id: store });
  const pushed = (await apiClient.pushChanges({ changes }, true, false, 'seed', store)) as { success: boolean; failed: unknown[] };
  expect(pushed.success).toBe(true);
  expect(pushed.failed).toEqual([]);
  return store;
}

async function freshTill(store: string): Promise<CoreClient> {
  core.wasm.open(null);
  core.wasm.call('initDatabase', []);
  core.wasm.call('setActiveStoreId', [store]);
  return core.page();
}

describe.skipIf(!localCloudBuilt())('pull against the local cloud', () => {
  cloudAndCoreSuite((started, loaded) => {
    cloud = started;
    core = loaded;
  });

  it('lands every page with its window and derives batch stock from the pulled movements', async () => {
    const store = await storeWithRows();
    const till = await freshTill(store);
    const notified: string[][] = [];
    till.registerInvalidateTablesFn((tables) => notified.push(tables));
    const run: PullRun = { id: 'run-1', storeId: store };
    const ready: boolean[] = [];
    const result = await pullChanges({ core: till, pullChanges: apiClient.pullChanges }, false, false, (r) => ready.push(r), run);
    expect(result.pulled).toBeGreaterThanOrEqual(PRODUCTS + 3);
    expect(result.refusal).toBeUndefined();
    expect(result.updatedTables.filter((t) => t === 'products')).toHaveLength(2);
    expect(ready).toEqual([true]);
    // Pages name only bookkeeping (so each is saved); what they changed is refreshed once, by the run.
    expect(notified.flat().filter((t) => !t.startsWith('_'))).toEqual([]);
    expect(notified.flat()).toContain('_sync_state');
    expect(result.staleTables).toEqual(expect.arrayContaining(['products', 'stock_batches', 'stock_movements', 'stores', 'users']));
    expect(result.staleTables.filter((t) => t.startsWith('_'))).toEqual([]);
    const batch = direct(core, 'getStockBatchesForProductDetails', [`p-${account}-0`]) as Array<{ id: string; quantity: number }>;
    expect(batch.find((b) => b.id === `b-${account}`)?.quantity).toBe(7);
    expect(await till.call('movementLogIsComplete', [])).toBe(true);

    // Nothing new: one request, nothing written.
    const again = await pullChanges({ core: till, pullChanges: apiClient.pullChanges }, false, false, undefined, run);
    expect(again.pulled).toBe(0);
  });

  it('resumes after a connection lost between pages without a gap or a repeat', async () => {
    const store = await storeWithRows();
    const till = await freshTill(store);
    const run: PullRun = { id: 'run-2', storeId: store };
    let calls = 0;
    const flaky = async (...args: Parameters<typeof apiClient.pullChanges>) => {
      calls += 1;
      if (calls === 2) await cloud.script('/app/sync/pull', [{ drop: true }]);
      return apiClient.pullChanges(...args);
    };
    const ready: boolean[] = [];
    const refreshed: string[][] = [];
    const deps = { core: till, pullChanges: flaky, invalidateTables: (tables: string[]) => void refreshed.push(tables) };
    await expect(pullChanges(deps, false, false, (r) => ready.push(r), run)).rejects.toThrow();
    // Stores and users were complete on the first page, so the set-up could go on.
    expect(ready).toEqual([true]);
    // No run end will come: the page that landed is shown at once.
    expect(refreshed).toHaveLength(1);
    expect(refreshed[0]).toContain('products');
    await cloud.clearRequests();

    const resumed = await pullChanges({ core: till, pullChanges: apiClient.pullChanges }, false, false, undefined, run);
    expect(resumed.pulled).toBe(PRODUCTS - 500);
    const requests = (await cloud.requests()).filter((r) => r.path.startsWith('/api/v1/app/sync/pull'));
    const first = requests[0]?.body;
    const body = (typeof first === 'string' ? JSON.parse(first) : first) as { page_cursor?: Record<string, { id?: string }> };
    expect(body.page_cursor?.products?.id).toBeDefined();
    const batch = direct(core, 'getStockBatchesForProductDetails', [`p-${account}-0`]) as Array<{ id: string; quantity: number }>;
    expect(batch.find((b) => b.id === `b-${account}`)?.quantity).toBe(7);
  });

  it("lets the set-up's sign-in reach the core before the next page, and never waits on it for long", async () => {
    const store = await storeWithRows();
    const till = await freshTill(store);
    const order: string[] = [];
    const traced: Pick<CoreClient, 'call'> = {
      call: ((op: Parameters<CoreClient['call']>[0], args: never) => {
        order.push(op);
        return till.call(op, args);
      }) as CoreClient['call'],
    };
    // Slower than fetching the next page, so only the hold puts it first.
    const signIn = async () => {
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      await till.call('getTotalUserCount', []);
      order.push('signed in');
    };
    await pullChanges({ core: traced, pullChanges: apiClient.pullChanges }, false, true, (ready) => (ready ? signIn() : undefined),
      { id: 'run-4', storeId: store });
    expect(order.filter((op) => op === 'applyPullPage' || op === 'signed in')).toEqual(['applyPullPage', 'signed in', 'applyPullPage']);

    // A sign-in that never settles holds the download back only for the capped wait.
    const again = await freshTill(store);
    const waits: number[] = [];
    const held = await pullChanges(
      { core: again, pullChanges: apiClient.pullChanges, sleep: async (ms) => void waits.push(ms) },
      false, true, () => new Promise(() => undefined), { id: 'run-5', storeId: store });
    expect(held.pulled).toBeGreaterThanOrEqual(PRODUCTS + 3);
    expect(waits).toEqual([SETUP_READY_HOLD_MS]);
  });

  it('reports a failed pull to the crash log, signals the set-up as not ready and re-throws', async () => {
    const till = await freshTill('store-offline');
    const ready: boolean[] = [];
    const crashes: Array<Record<string, unknown>> = [];
    const offline = async () => {
      throw new TypeError('Failed to fetch');
    };
    await expect(
      pullChanges({ core: till, pullChanges: offline, logCrash: (_e, _f, context) => crashes.push(context) }, false, false,
        (r) => ready.push(r), { id: 'run-3', storeId: 'store-offline' }),
    ).rejects.toThrow('Failed to fetch');
    expect(ready).toEqual([false]);
    expect(crashes).toEqual([{ area: 'sync-pull' }]);
  });
});
