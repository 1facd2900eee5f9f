// @vitest-environment jsdom
// The push over the real WebAssembly core against a local cloud this test starts: what the
// cloud ends up holding, replays of one request, an answer lost after the cloud committed,
// terminal refusals, an un-delete and operator commands.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startLocalCloud, type LocalCloud } from '../../scripts/local-cloud.mjs';
import { localCloudBuilt } from '../../tests/cloud/local-cloud';
import { apiClient } from '../api/client';
import { setToken } from '../api/token';
import { loadRealCore, type RealCore } from '../auth/testing/real-core';
import { freshTillFor } from './cloud-test-setup';
import type { CoreClient } from '../core';
import { STORAGE_KEYS } from '../storage/keys';
import { pushChanges, type PushApi } from './push';
import type { SyncRun } from './push-types';
import { peekDeliveredAges } from './telemetry';

vi.setConfig({ testTimeout: 60_000 });

let cloud: LocalCloud;
let core: RealCore;
let accounts = 0;

interface Till {
  page: CoreClient;
  run: SyncRun;
  accountId: string;
  sent: unknown[];
  notices: string[];
  api: PushApi;
  push(manual?: boolean): Promise<{ pushed: number; failedBatches: number; unconfirmed: number }>;
  hash(): Promise<string>;
  rows(table: string): Promise<Array<Record<string, unknown>>>;
}

async function newTill(): Promise<Till> {
  accounts += 1;
  const email = `push${accounts}-${Date.now()}@example.test`;
  const { account_id: accountId } = await cloud.admin('POST', '/users', { email, password: 'correct horse battery' });
  setToken((await apiClient.login(email, 'correct horse battery')).token);
  const page = await core.page();
  const storeId = `store-${accounts}`;
  await page.call('setActiveStoreId', [storeId]);
  await page.call('insert', ['stores', { id: storeId, name: `Store ${accounts}` }]);
  const sent: unknown[] = [];
  const notices: string[] = [];
  const api: PushApi = {
    pushChanges: (body, ...rest) => {
      sent.push(JSON.parse(JSON.stringify(body)));
      return apiClient.pushChanges(body, ...rest);
    },
  };
  const run = { id: `run-${accounts}`, storeId };
  return {
    page, run, accountId, sent, notices, api,
    push: (manual = false) =>
      pushChanges({ core: page, api, sleep: async () => undefined, notify: (text) => notices.push(text) }, { manual, run }),
    hash: async () => (await cloud.admin('GET', `/data-hash?account_id=${encodeURIComponent(accountId)}`)).hash as string,
    rows: (table) => cloud.admin('GET', `/rows?account_id=${encodeURIComponent(accountId)}&table=${table}`),
  };
}

const queueDepth = async (page: CoreClient) => (await page.call('getPendingSyncItems', [true])).length;

describe.skipIf(!localCloudBuilt())('pushChanges against the local cloud', () => {
  beforeAll(async () => {
    cloud = await startLocalCloud();
    core = await loadRealCore();
  });
  afterAll(async () => {
    await cloud?.stop();
  });
  beforeEach(() => freshTillFor(core, cloud.apiUrl));

  it('sends the queue in paced batches and the cloud holds every row once', async () => {
    const till = await newTill();
    for (let i = 0; i < 60; i++) await till.page.call('insert', ['customers', { first_name: `Customer ${i}` }]);
    const pauses: number[] = [];
    const result = await pushChanges(
      { core: till.page, api: till.api, sleep: async (ms) => void pauses.push(ms), notify: () => undefined },
      { run: till.run },
    );
    // The store, 60 customers, and an audit row for each.
    expect(result).toEqual({ pushed: 122, failedBatches: 0, unconfirmed: 0 });
    expect(pauses).toEqual([1100, 1100]);
    expect(await queueDepth(till.page)).toBe(0);
    expect((await till.rows('customers')).length).toBe(60);
    expect(peekDeliveredAges()?.under_1m).toBe(122);
    const reports = (await cloud.admin('GET', '/device-reports')) as Array<{ kind: string; body: Record<string, unknown> }>;
    expect(reports.some((report) => report.kind === 'queue_state' && report.body.queue_depth === 122)).toBe(true);
    const body = till.sent[0] as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(['changes', 'stock_fingerprint', 'table_fingerprint', 'queue_state', 'sync_command_results']);
  });

  it('one push request sent again and again leaves the cloud data as after the first', async () => {
    const till = await newTill();
    const product = await till.page.call('insert', ['products', { name: 'Tea', selling_price: 5 }]);
    await till.page.call('insert', ['customers', { first_name: 'Ada' }]);
    await till.push();
    const first = await till.hash();
    const request = till.sent[0];
    for (let time = 2; time <= 5; time++) {
      await apiClient.pushChanges(request, false, false, till.run.id, till.run.storeId);
      expect(await till.hash()).toBe(first);
    }
    // A later edit is a new change and does change the data.
    await till.page.call('update', ['products', product, { selling_price: 6 }]);
    await till.push();
    expect(await till.hash()).not.toBe(first);
  });

  it('an answer lost after the cloud committed backs off, and the resend settles without writing twice', async () => {
    const till = await newTill();
    await till.page.call('insert', ['customers', { first_name: 'Ada' }]);
    await cloud.admin('POST', '/scripts', { path: '/api/v1/app/sync/push', action: 'drop_after' });
    expect(await till.push()).toEqual({ pushed: 0, failedBatches: 1, unconfirmed: 0 });
    const committed = await till.hash();
    const waiting = await till.page.call('getPendingSyncItems', [true]);
    expect(waiting.length).toBe(4); // the store and the customer, each with its audit row
    expect(waiting.every((row) => row.retry_count === 1)).toBe(true);
    // Not due yet in an automatic run; a manual run sends it at once.
    expect(await till.push()).toEqual({ pushed: 0, failedBatches: 0, unconfirmed: 0 });
    expect(await till.push(true)).toEqual({ pushed: 4, failedBatches: 0, unconfirmed: 0 });
    expect(await till.hash()).toBe(committed);
    expect(await queueDepth(till.page)).toBe(0);
  });

  it('the cloud lists every record it took; a bare "success" confirms nothing and the changes go again', async () => {
    const till = await newTill();
    for (const name of ['Ada', 'Bea']) await till.page.call('insert', ['customers', { first_name: name }]);
    const queued = await till.page.call('getPendingSyncItems', [true]);
    await cloud.admin('POST', '/scripts', {
      path: '/api/v1/app/sync/push',
      action: 'status',
      status: 200,
      body: { success: true, failed: [], versions: {} },
    });
    expect(await till.push()).toEqual({ pushed: 0, failedBatches: 0, unconfirmed: queued.length });
    const waiting = await till.page.call('getPendingSyncItems', [true]);
    expect(waiting.map((row) => row.id)).toEqual(queued.map((row) => row.id));
    expect(waiting.every((row) => row.retry_count === 1)).toBe(true);
    expect(await till.rows('customers')).toEqual([]);

    const answers: unknown[] = [];
    const recording: PushApi = { pushChanges: async (...args) => (answers.push(await till.api.pushChanges(...args)), answers.at(-1)) };
    const result = await pushChanges({ core: till.page, api: recording, sleep: async () => undefined, notify: () => undefined }, { manual: true, run: till.run });
    expect(result).toEqual({ pushed: queued.length, failedBatches: 0, unconfirmed: 0 });
    const versions = (answers[0] as { versions: Record<string, Record<string, number>> }).versions;
    for (const row of queued) {
      const [table, record] = [String(row.table_name), String(row.record_id)];
      expect(versions[table]?.[record], `${table}/${record}`).toBeTypeOf('number');
    }
    expect((await till.rows('customers')).length).toBe(2);
    expect(await queueDepth(till.page)).toBe(0);
  });

  it('a refusal for good drops the change, records the conflict and tells the user once', async () => {
    const till = await newTill();
    const product = await till.page.call('insert', ['products', { name: 'Tea', selling_price: 5 }]);
    await till.push();
    await till.page.call('update', ['products', product, { selling_price: 7 }]);
    await cloud.admin('POST', '/push', { refusals: [{ table_name: 'products', record_id: product, reason: 'version_conflict' }] });
    const result = await till.push();
    expect(result.pushed).toBe(1); // the edit's audit row
    expect(till.notices).toEqual([
      "A change to a product could not be saved because the record changed since this edit. The server's current version was kept.",
    ]);
    const conflicts = await till.page.call('getUnresolvedConflicts', ['products', [product]]);
    expect(conflicts.map((conflict) => [conflict.reason, conflict.fields])).toEqual([['version_conflict', 'selling_price,updated_at']]);
    expect(await queueDepth(till.page)).toBe(0);
  });

  it('an un-delete reaches the cloud', async () => {
    const till = await newTill();
    const customer = await till.page.call('insert', ['customers', { first_name: 'Ada' }]);
    await till.push();
    await till.page.call('softDelete', ['customers', customer]);
    await till.push();
    expect((await till.rows('customers'))[0]?._deleted).toBe(1);
    await till.page.call('update', ['customers', customer, { _deleted: 0 }]);
    await till.push();
    expect((await till.rows('customers'))[0]?._deleted).toBe(0);
    expect(await queueDepth(till.page)).toBe(0);
  });

  it('operator commands are carried out and their results go out with the next push', async () => {
    const till = await newTill();
    await till.page.call('insert', ['customers', { first_name: 'Ada' }]);
    await cloud.admin('POST', '/push', {
      sync_commands: [{ id: 'cmd-1', action: 'retry', table_name: 'products', record_id: 'missing' }],
    });
    await till.push();
    expect(await till.page.call('readPendingCommandResults', [])).toEqual([
      { id: 'cmd-1', status: 'refused', result: 'no matching queue row' },
    ]);
    // Nothing queued: the result alone still goes out, once.
    await till.push();
    expect(till.sent.length).toBe(2);
    expect((till.sent[1] as { changes: unknown[] }).changes).toEqual([]);
    expect(await till.page.call('readPendingCommandResults', [])).toEqual([]);
    const delivered = (await cloud.admin('GET', '/command-results')) as Array<{ id: string; status: string }>;
    expect(delivered.some((result) => result.id === 'cmd-1' && result.status === 'refused')).toBe(true);
    await till.push();
    expect(till.sent.length).toBe(2); // an empty queue and no results: nothing is sent
  });

  it('expected noise ends the push and leaves the queue untouched', async () => {
    const till = await newTill();
    await till.page.call('insert', ['customers', { first_name: 'Ada' }]);
    const offline: PushApi = { pushChanges: async () => Promise.reject(new TypeError('Failed to fetch')) };
    await expect(
      pushChanges({ core: till.page, api: offline, sleep: async () => undefined, notify: () => undefined }, { run: till.run }),
    ).rejects.toThrow('Failed to fetch');
    const waiting = await till.page.call('getPendingSyncItems', [true]);
    expect(waiting.every((row) => row.retry_count === 0)).toBe(true);
    expect(localStorage.getItem(STORAGE_KEYS.syncDeliveredAges)).toBeNull();
  });
});
