// @vitest-environment jsdom
// The page's sync engine as main.tsx installs it, over the real WebAssembly core and a local
// cloud this test starts: a full run through the seam, a sale another till pushed, the stored
// outcome and prune marker, a terminal refusal's notice, and a store refusal the user follows.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startLocalCloud, type LocalCloud } from '../../scripts/local-cloud.mjs';
import { localCloudBuilt } from '../../tests/cloud/local-cloud';
import { setToken } from '../api/token';
import { loadRealCore, type RealCore } from '../auth/testing/real-core';
import { freshTillFor } from './cloud-test-setup';
import type { CoreClient } from '../core';
import { createQueryClient, setQueryScope } from '../query';
import { setStoredActiveStoreId, STORAGE_KEYS } from '../storage/keys';
import { installedSyncRunner, installSyncRunner } from '../store/sync';
import { startSyncEngine } from './engine';
import { readSyncOutcome, STORE_REFUSED_MESSAGE } from './run';

vi.setConfig({ testTimeout: 60_000 });

const PASSWORD = 'correct horse battery';
const PIN_HASH = `$2b$10$${'a'.repeat(53)}`;

let cloud: LocalCloud;
let core: RealCore;
let accounts = 0;

async function post(path: string, body: unknown, headers: Record<string, string> = {}) {
  const response = await fetch(`${cloud.apiUrl}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${path}: ${response.status} ${JSON.stringify(answer)}`);
  return answer;
}

async function registerAccount() {
  accounts += 1;
  const email = `engine${accounts}-${Date.now()}@example.test`;
  const answer = await post('/register', { email, password: PASSWORD, store_name: `Shop ${accounts}`, first_name: 'Ada', pin: PIN_HASH });
  return { email, storeName: `Shop ${accounts}`, token: answer.token as string, storeId: answer.store_id as string, userId: String(answer.user.id), accountId: answer.user.account_id as string };
}

/** Another till of the account puts a sale in the cloud, as its own push would. */
async function saleFromAnotherTill(email: string, storeId: string, saleId: string) {
  const device = { 'X-Device-Id': 'TVR-OTHERTILL', 'X-Store-Id': storeId };
  const { token } = await post('/login', { email, password: PASSWORD, device_id: 'TVR-OTHERTILL' }, device);
  const at = new Date().toISOString();
  const payload = { id: saleId, transaction_number: 'TXN-0000000000AB', subtotal: 12.5, total_amount: 12.5, store_id: storeId, created_at: at, updated_at: at };
  const answer = await post(
    '/app/sync/push',
    { changes: [{ id: 1, table_name: 'sales', record_id: saleId, operation: 'INSERT', payload, created_at: at, retry_count: 0 }] },
    { ...device, Authorization: `Bearer ${token}` },
  );
  expect(answer.failed ?? []).toEqual([]);
}

/** What the till's database holds, read from an exported image. */
function localRows(sql: string): string {
  const dir = mkdtempSync(join(tmpdir(), 'engine-image-'));
  try {
    const file = join(dir, 'image.db');
    writeFileSync(file, core.wasm.exportImage());
    const run = spawnSync('sqlite3', ['-batch', file, sql], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(run.stderr);
    return run.stdout.trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function signIn(token: string, storeId: string) {
  setToken(token);
  setStoredActiveStoreId(storeId);
  setQueryScope({ storeId, userId: null });
}

async function tillEngine(notices: string[] = []) {
  const page: CoreClient = await core.page();
  const engine = startSyncEngine({ core: page, queryClient: createQueryClient(), notify: (text) => notices.push(text), sleep: async () => undefined });
  return { page, engine, notices };
}

describe.skipIf(!localCloudBuilt())('the page sync engine against the local cloud', () => {
  beforeAll(async () => {
    cloud = await startLocalCloud();
    core = await loadRealCore();
  });
  afterAll(async () => {
    installSyncRunner(null);
    await cloud?.stop();
  });
  beforeEach(() => freshTillFor(core, cloud.apiUrl));

  it('runs through the seam: pushes the queue, pulls another till sale, and keeps outcome, time and prune marker', async () => {
    const account = await registerAccount();
    signIn(account.token, account.storeId);
    const { page } = await tillEngine();

    const first = await installedSyncRunner.sync({ manual: true });
    expect(first).toMatchObject({ success: true, error: null, refusal: null });
    expect(await page.call('getStoreById', [account.storeId])).toMatchObject({ name: account.storeName });

    await page.call('insert', ['customers', { first_name: 'Kemi', store_id: account.storeId }]);
    await saleFromAnotherTill(account.email, account.storeId, 'sale-from-till-2');
    const second = await installedSyncRunner.sync();
    expect(second.success).toBe(true);
    expect(second.pushed).toBeGreaterThanOrEqual(1);
    expect(second.pulled).toBeGreaterThanOrEqual(1);
    expect(await page.call('getPendingSyncItems', [true])).toEqual([]);
    expect(localRows("SELECT id, total_amount FROM sales")).toBe('sale-from-till-2|12.5');
    const customers = (await cloud.admin('GET', `/rows?account_id=${account.accountId}&table=customers`)) as unknown[];
    expect(customers.length).toBe(1);

    expect(readSyncOutcome()).toMatchObject({ success: true, reason: null });
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).not.toBeNull();
    // The prune ran once and left its marker; the next run the same day does not move it.
    const marker = localStorage.getItem(STORAGE_KEYS.lastAuditLogPrune);
    expect(marker).toMatch(/^\d{4}-\d\d-\d\dT.*Z$/);
    await installedSyncRunner.sync();
    expect(localStorage.getItem(STORAGE_KEYS.lastAuditLogPrune)).toBe(marker);
  });

  it('a refusal for good shows its notice, and a failure is recorded under the core canonical reason', async () => {
    const account = await registerAccount();
    signIn(account.token, account.storeId);
    const { page, notices } = await tillEngine();
    await installedSyncRunner.sync({ manual: true });
    const customer = await page.call('insert', ['customers', { first_name: 'Tolu', store_id: account.storeId }]);
    await cloud.admin('POST', '/push', { refusals: [{ table_name: 'customers', record_id: customer, reason: 'version_conflict' }] });
    expect((await installedSyncRunner.sync()).success).toBe(true);
    expect(notices).toEqual([
      "A change to a customer could not be saved because the record changed since this edit. The server's current version was kept.",
    ]);

    await cloud.admin('POST', '/scripts', { path: '/api/v1/app/sync/pull', action: 'status', status: 500, body: { message: 'SQLSTATE[HY000] gone' } });
    const failed = await installedSyncRunner.sync();
    expect(failed).toMatchObject({ success: false, error: 'SQLSTATE[HY000] gone' });
    expect(readSyncOutcome()?.reason).toBe('server_error');
  });

  it('without a token there is no run and no request', async () => {
    await tillEngine();
    const before = (await cloud.requests()).length;
    expect(await installedSyncRunner.sync()).toMatchObject({ success: false, error: 'Unauthenticated. Please link your cloud account in settings.' });
    expect((await cloud.requests()).length).toBe(before);
  });

  it('a store the account no longer reaches is refused, and the user follows the store the cloud gives them', async () => {
    const account = await registerAccount();
    const email = `cashier${accounts}-${Date.now()}@example.test`;
    await cloud.admin('POST', '/users', { email, password: PASSWORD, account_id: account.accountId, store_id: account.storeId, role: 'sales_staff' });
    const { token, user } = await post('/login', { email, password: PASSWORD });
    const userId = String(user.id);
    signIn(token, 'store-withdrawn');
    const { page } = await tillEngine();
    await page.call('insert', ['stores', { id: 'store-withdrawn', name: 'Old Corner' }]);
    await page.call('insert', ['users', { id: userId, first_name: 'Bayo', username: 'bayo', role: 'sales_staff', store_id: 'store-withdrawn', pin: PIN_HASH }]);
    await page.call('setCurrentUser', [userId]);
    localStorage.setItem(STORAGE_KEYS.user, JSON.stringify({ id: userId, store_id: 'store-withdrawn' }));

    const result = await installedSyncRunner.sync();
    expect(result).toMatchObject({
      success: false,
      error: STORE_REFUSED_MESSAGE,
      refusal: { storeId: 'store-withdrawn', reassignedStore: { id: account.storeId, name: account.storeName } },
    });
    expect(result.refusal?.accessibleStores.map((store) => store.id)).toEqual([account.storeId]);
    expect(localRows(`SELECT store_id FROM users WHERE id = '${userId}'`)).toBe(account.storeId);
    expect(readSyncOutcome()?.reason).toBe('store_refused');
    expect(localStorage.getItem(STORAGE_KEYS.lastSyncTime)).toBeNull();
  });
});
