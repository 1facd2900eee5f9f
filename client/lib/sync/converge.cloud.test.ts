// @vitest-environment jsdom
// Two tills of one store and the local cloud. Each step is one random thing: a sale, a held sale
// put aside or recalled and charged, a stock adjustment, an edit or a deletion on either till, or
// a sync run of either till that may meet a fault: the connection lost before or after the cloud
// commits, a 5xx answer, a refusal, a "success" that confirms nothing (a proxy's bare answer),
// short pages, or the till killed between receiving an answer and applying it (its core dropped
// and reopened from its last saved image). Then, faults off, two sync cycles per till must leave
// every sale and movement exactly once in the cloud and on both tills, the same held sales
// everywhere, the same stock per product on both tills as the cloud's movement log gives, and
// each batch's quantity equal on both tills and in the cloud.
//
// TAVIMOR_CONVERGE_STEPS sets the number of steps (default 300, well under a minute on a quiet
// machine; ten times that for a long soak); TAVIMOR_CONVERGE_SEED replays
// another run (the seed in use is printed; the default one is fixed).
/// <reference types="node" />
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startLocalCloud } from '../../scripts/local-cloud.mjs';
import { localCloudBuilt } from '../../tests/cloud/local-cloud';
import { loadRealCore, type RealCore } from '../auth/testing/real-core';
import { createCoreClient, type CoreClient } from '../core';
import type { CoreAnswer } from '../core/types';
import { pullChanges } from './pull';
import { pushChanges } from './push';

const STEPS = Number(process.env.TAVIMOR_CONVERGE_STEPS || 300);
const SEED = Number(process.env.TAVIMOR_CONVERGE_SEED || 381_824_517);
const PRODUCTS = 5;

vi.setConfig({ testTimeout: 600_000, hookTimeout: 60_000 });

type Row = Record<string, unknown>;
type Cloud = Awaited<ReturnType<typeof startLocalCloud>>;

// mulberry32: small, seedable, good enough to pick steps.
function random(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (low: number, high: number) => low + Math.floor(next() * (high - low + 1)),
    pick: <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)] as T,
    chance: (p: number) => next() < p,
  };
}

/** The till's process ended: nothing after this point reaches its core. */
class Killed extends Error {
  constructor() {
    super('the till was killed');
  }
}

type Fault =
  | { kind: 'drop' | 'drop_after' | '5xx'; path: string }
  | { kind: 'refuse' }
  | { kind: 'empty' }
  | { kind: 'short'; keep: number }
  | { kind: 'kill'; path: string };

interface Till {
  name: string;
  deviceId: string;
  token: string;
  core: RealCore;
  page: CoreClient;
  life: { dead: boolean };
  image: Uint8Array | null;
  fault: Fault | null;
  /** Sales this till put on hold and has not recalled yet. */
  held: string[];
}

let cloud: Cloud;
let store = '';
let accountId = '';
let userId = '';
const tills: Till[] = [];
const rng = random(SEED);
const unexpected: string[] = [];
const refusedOps = new Set<string>();
const sold = new Map<string, number>(); // sale id -> units sold
const productIds: string[] = [];
const customerIds: string[] = [];
const counts: Record<string, number> = {};
let runCount = 0;

function tally(what: string) {
  counts[what] = (counts[what] ?? 0) + 1;
}

async function op(till: Till, name: string, args: unknown[]): Promise<unknown> {
  return (till.page.call as unknown as (op: string, args: unknown[]) => Promise<unknown>)(name, args);
}

function pageOf(till: Till): CoreClient {
  const { core, life } = till;
  return createCoreClient({
    transport: {
      kind: 'fake',
      async send(request) {
        if (life.dead) throw new Killed();
        return core.wasm.call(request.op, [...request.args]) as CoreAnswer;
      },
    },
  });
}

async function openCore(till: Pick<Till, 'core'>, image: Uint8Array | null) {
  // A new module each time: nothing of a killed till's memory survives.
  till.core = await loadRealCore();
  if (image) {
    const opened = till.core.wasm.open(image) as { error?: string };
    if (opened?.error) throw new Error(opened.error);
    till.core.wasm.call('initDatabase', []);
  }
  till.core.wasm.call('setActiveStoreId', [store]);
  if (userId) till.core.wasm.call('setCurrentUser', [userId]);
}

async function reopen(till: Till) {
  await openCore(till, till.image);
  till.image = null;
  till.life = { dead: false };
  till.page = pageOf(till);
}

async function api(path: string, body: unknown, headers: Record<string, string> = {}): Promise<Row> {
  const response = await fetch(`${cloud.apiUrl}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  const answer = (await response.json()) as Row;
  if (!response.ok) throw new Error(`${path}: ${response.status} ${String(answer.message)}`);
  return answer;
}

function shorten(answer: Row, keep: number): Row {
  const changes = answer.changes as Record<string, unknown[]> | undefined;
  if (!changes || typeof changes !== 'object') return answer;
  const hasMore = { ...((answer.has_more as Record<string, boolean> | undefined) ?? {}) };
  const cut: Record<string, unknown[]> = {};
  for (const [table, rows] of Object.entries(changes)) {
    if (Array.isArray(rows) && rows.length > keep) {
      cut[table] = rows.slice(0, keep);
      hasMore[table] = true;
    } else cut[table] = rows;
  }
  return { ...answer, changes: cut, has_more: hasMore };
}

/** One sync call as the page's API client makes it, with the till's armed fault. */
async function send(till: Till, path: string, body: unknown, manual: boolean | undefined, runId: string | null | undefined) {
  const fault = till.fault;
  const applies =
    fault && (('path' in fault && fault.path === path) || ((fault.kind === 'refuse' || fault.kind === 'empty') && path === '/app/sync/push') ||
      (fault.kind === 'short' && path === '/app/sync/pull'));
  if (applies) till.fault = null;
  if (applies && (fault.kind === 'drop' || fault.kind === 'drop_after' || fault.kind === '5xx')) {
    const action = fault.kind === '5xx' ? { action: 'status', status: rng.pick([500, 502, 503]) } : { action: fault.kind };
    await cloud.admin('POST', '/scripts', { path: `/api/v1${path}`, method: 'POST', ...action });
    tally(fault.kind);
  }
  if (applies && fault.kind === 'empty') {
    // Something between the till and the cloud answers for it, and nothing reached the cloud.
    await cloud.admin('POST', '/scripts', {
      path: `/api/v1${path}`,
      method: 'POST',
      action: 'status',
      status: 200,
      body: { success: true, failed: [], versions: {} },
    });
    tally('empty success');
  }
  if (applies && fault.kind === 'refuse') {
    const changes = (body as { changes: Array<{ table_name: string; record_id: string; operation: string }> }).changes;
    if (changes.length > 0) {
      const change = rng.pick(changes);
      // Only edits may lose for good; a sale or movement refused for good would be lost by design.
      const terminal = change.operation === 'UPDATE' && ['products', 'customers'].includes(change.table_name) && rng.chance(0.5);
      const reason = terminal ? 'version_conflict' : rng.pick(['forbidden', 'schema_mismatch', 'SQLSTATE[40001]: deadlock']);
      // A cloud refuses a record as a whole: what stops one change of it (a store out of reach, a
      // rolled-back write) stops the changes after it in the same request too.
      const times = changes.filter((c) => c.table_name === change.table_name && c.record_id === change.record_id).length;
      await cloud.admin('POST', '/push', { refusals: [{ table_name: change.table_name, record_id: change.record_id, reason, times }] });
      tally(terminal ? 'refusal (terminal)' : 'refusal (retried)');
    }
  }
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Accept: 'application/json',
    Authorization: `Bearer ${till.token}`,
    'X-Store-Id': store,
    'X-Device-Id': till.deviceId,
  };
  if (runId) headers['X-Sync-Run-Id'] = runId;
  let response: Response;
  try {
    response = await fetch(`${cloud.apiUrl}${path}${manual ? '?manual=1' : ''}`, { method: 'POST', headers, body: JSON.stringify(body) });
  } catch {
    // What a browser says for a lost connection.
    throw new TypeError('Failed to fetch');
  }
  let answer: Row;
  try {
    answer = (await response.json()) as Row;
  } catch {
    throw new TypeError('Failed to fetch');
  }
  if (!response.ok)
    throw Object.assign(new Error(typeof answer.message === 'string' ? answer.message : `HTTP error! status: ${response.status}`), {
      status: response.status,
    });
  if (applies && fault.kind === 'kill') {
    // Every write so far has committed, so the image saved after the last one is this one.
    till.image = till.core.wasm.exportImage();
    till.life.dead = true;
    tally('kill');
    throw new Killed();
  }
  if (applies && fault.kind === 'short') {
    tally('short page');
    return shorten(answer, fault.keep);
  }
  return answer;
}

const EXPECTED_FAILURES = [/Failed to fetch/, /Scripted failure/, /HTTP error/];

async function syncTill(till: Till, manual: boolean) {
  runCount += 1;
  const run = { id: `${till.name}-run-${runCount}`, storeId: store };
  const core = till.page;
  try {
    const pushed = await pushChanges(
      {
        core,
        api: { pushChanges: (body, m, _s, runId) => send(till, '/app/sync/push', body, m, runId) },
        sleep: async () => undefined,
        notify: () => undefined,
      },
      { manual, run },
    );
    if (pushed.failedBatches > 0) tally('failed batch');
    await pullChanges(
      { core, pullChanges: (body, m, _s, runId) => send(till, '/app/sync/pull', body, m, runId), logCrash: () => undefined },
      manual,
      false,
      undefined,
      run,
    );
  } catch (error) {
    if (till.life.dead) return reopen(till);
    const message = error instanceof Error ? error.message : String(error);
    if (!EXPECTED_FAILURES.some((expected) => expected.test(message))) unexpected.push(`${run.id}: ${message}`);
  }
}

function armFault(till: Till) {
  const push = '/app/sync/push';
  const pull = '/app/sync/pull';
  const kind = rng.int(0, 7);
  if (kind === 7) till.fault = { kind: 'empty' };
  else if (kind === 0) till.fault = { kind: 'drop', path: rng.pick([push, pull]) };
  else if (kind === 1) till.fault = { kind: 'drop_after', path: rng.pick([push, pull]) };
  else if (kind === 2) till.fault = { kind: '5xx', path: rng.pick([push, pull]) };
  else if (kind === 3) till.fault = { kind: 'refuse' };
  else if (kind === 4) till.fault = { kind: 'short', keep: rng.int(1, 3) };
  else till.fault = { kind: 'kill', path: rng.pick([push, pull]) };
}

async function sell(till: Till, picked?: Array<{ productId: string; quantity: number }>) {
  const lines = picked?.length ?? rng.int(1, 2);
  const chosen = picked ? picked.map((line) => line.productId) : Array.from({ length: lines }, () => rng.pick(productIds));
  const quantities = picked ? picked.map((line) => line.quantity) : chosen.map(() => rng.int(1, 3));
  const total = quantities.reduce((sum, q) => sum + q * 10, 0);
  const number = Array.from({ length: 12 }, () => rng.int(0, 15).toString(16)).join('').toUpperCase();
  const saleId = (await op(till, 'createSale', [
    { transaction_number: `TXN-${number}`, subtotal: total, total_amount: total, payment_method: 'cash', payment_status: 'completed', cashier_id: userId },
    [],
  ])) as string;
  for (const [index, productId] of chosen.entries()) {
    const quantity = quantities[index] as number;
    await op(till, 'recordSaleItemStock', [
      { saleId, productId, quantity, unitPrice: 10, listPrice: 10, costPrice: 4, subtotal: quantity * 10, cashierId: userId, correlationId: saleId },
    ]);
  }
  sold.set(saleId, quantities.reduce((sum, q) => sum + q, 0));
  tally('sale');
}

/** Puts a cart aside on this till, or recalls one it put aside and charges it. */
async function heldSale(till: Till) {
  if (till.held.length === 0 || rng.chance(0.4)) {
    const quantity = rng.int(1, 3);
    const line = { id: rng.pick(productIds), name: 'Held line', unit_price: 10, original_unit_price: 10, quantity, subtotal: quantity * 10 };
    const held = (await op(till, 'holdTransaction', [
      { cart: [line], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null, customerId: null },
    ])) as { id: string };
    till.held.push(held.id);
    tally('held');
    return;
  }
  const id = till.held.splice(rng.int(0, till.held.length - 1), 1)[0] as string;
  let recalled: { lines: Row[] };
  try {
    recalled = (await op(till, 'recallHeldTransaction', [id])) as { lines: Row[] };
  } catch (error) {
    till.held.push(id);  // still aside
    throw error;
  }
  tally('recalled');
  const lines = recalled.lines.map((line) => ({ productId: line.id as string, quantity: Number(line.quantity) }));
  if (lines.length > 0) await sell(till, lines);
}

async function adjust(till: Till) {
  const delta = rng.chance(0.7) ? rng.int(1, 8) : -rng.int(1, 3);
  await op(till, 'submitStockAdjustment', [[{ productId: rng.pick(productIds), delta, unitCost: 4 }], { reason: 'Shelf count', performedBy: userId }]);
  tally('adjustment');
}

async function edit(till: Till) {
  const live = customerIds.length > 0 && rng.chance(0.4);
  if (live) {
    await op(till, 'update', ['customers', rng.pick(customerIds), { phone: `0800${rng.int(100000, 999999)}` }]);
  } else {
    await op(till, 'update', ['products', rng.pick(productIds), { selling_price: rng.int(5, 40) }]);
  }
  tally('edit');
}

async function customerChange(till: Till) {
  if (customerIds.length === 0 || rng.chance(0.5)) {
    customerIds.push((await op(till, 'insert', ['customers', { first_name: `Guest ${customerIds.length}`, phone: '0800' }])) as string);
    tally('customer added');
    return;
  }
  const id = rng.pick(customerIds);
  await op(till, 'softDelete', ['customers', id]);
  tally('delete');
}

/** Plain reads of a till's database, on a copy of its image. */
function query(till: Till, sql: string): Row[] {
  const folder = mkdtempSync(join(tmpdir(), 'tavimor-converge-'));
  try {
    const file = join(folder, 'till.db');
    writeFileSync(file, till.core.wasm.exportImage());
    const run = spawnSync('sqlite3', ['-batch', '-json', file], { input: sql, encoding: 'utf8' });
    if (run.status !== 0 || run.stderr) throw new Error(`sqlite3: ${run.stderr || run.status}`);
    return run.stdout.trim() ? (JSON.parse(run.stdout) as Row[]) : [];
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe.skipIf(!localCloudBuilt())('two tills converge through the local cloud', () => {
  beforeAll(async () => {
    cloud = await startLocalCloud();
    const email = `converge-${Date.now()}@example.test`;
    const password = 'correct horse battery';
    const registered = await api('/register', {
      first_name: 'Ada', last_name: 'Obi', email, username: 'ada', pin: `$2b$10$${'a'.repeat(53)}`, password,
      store_name: 'Main', store_type: 'pharmacy', phone: '0800000000', device_id: 'TVR-CONVERGE0',
    });
    store = registered.store_id as string;
    const user = registered.user as Row;
    userId = user.id as string;
    accountId = user.account_id as string;
    for (const name of ['A', 'B']) {
      const deviceId = `TVR-TILL${name}0000`;
      const login = await api('/login', { email, password, device_name: `Till ${name}`, device_id: deviceId });
      const till = { name, deviceId, token: login.token as string, life: { dead: false }, image: null, fault: null, held: [] } as unknown as Till;
      await openCore(till, null);
      till.page = pageOf(till);
      tills.push(till);
    }
  });

  afterAll(async () => {
    await cloud?.stop();
  });

  it('leaves every sale and movement once everywhere and the same stock on both tills as in the cloud', async () => {
    console.info(`[converge] seed ${SEED}, ${STEPS} steps (TAVIMOR_CONVERGE_SEED=${SEED} replays it)`);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const [a, b] = tills as [Till, Till];

    // The store and its products, made on one till and fetched by the other.
    await syncTill(a, true);
    const category = (await op(a, 'insert', ['categories', { name: 'Pain relief' }])) as string;
    for (let i = 0; i < PRODUCTS; i++)
      productIds.push((await op(a, 'insert', ['products', { name: `Product ${i}`, selling_price: 10, category_id: category }])) as string);
    await syncTill(a, true);
    // The other till made the same category before it saw the first one's; its push fails, so
    // its pull meets the first one's and folds its own into it.
    const twin = (await op(b, 'insert', ['categories', { name: ' pain RELIEF ' }])) as string;
    const gauze = (await op(b, 'insert', ['products', { name: 'Gauze', selling_price: 4, category_id: twin }])) as string;
    b.fault = { kind: '5xx', path: '/app/sync/push' };
    await syncTill(b, true);
    expect(unexpected).toEqual([]);
    expect(query(b, 'SELECT id FROM categories WHERE _deleted = 0').map((row) => row.id)).toEqual([category]);
    expect(query(b, `SELECT category_id FROM products WHERE id = '${gauze}'`)[0]?.category_id).toBe(category);
    productIds.push(gauze);

    for (let step = 0; step < STEPS; step++) {
      const till = rng.pick(tills);
      const roll = rng.next();
      try {
        if (roll < 0.25) await sell(till);
        else if (roll < 0.31) await heldSale(till);
        else if (roll < 0.45) await adjust(till);
        else if (roll < 0.55) await edit(till);
        else if (roll < 0.62) await customerChange(till);
        else {
          if (rng.chance(0.45)) armFault(till);
          await syncTill(till, rng.chance(0.5));
        }
      } catch (error) {
        // A till may refuse an operation (a customer it has not fetched yet); that is no sync fault.
        const message = error instanceof Error ? error.message : String(error);
        refusedOps.add(message);
        tally('refused operation');
      }
    }

    // Faults off: two cycles per till.
    await cloud.admin('DELETE', '/scripts');
    for (const till of tills) till.fault = null;
    for (let cycle = 0; cycle < 2; cycle++) for (const till of tills) await syncTill(till, true);
    console.info(`[converge] ${STEPS} runs made: ${JSON.stringify(counts)}`);
    if (refusedOps.size > 0) console.info(`[converge] operations the tills refused: ${[...refusedOps].join(' | ')}`);
    expect(unexpected).toEqual([]);

    const serverRows = async (table: string) => (await cloud.admin('GET', `/rows?account_id=${accountId}&table=${table}`)) as Row[];
    for (const till of tills) expect(query(till, 'SELECT count(*) AS n FROM _sync_queue')[0]?.n, `${till.name}'s queue`).toBe(0);

    // Every sale once, everywhere.
    const serverSales = (await serverRows('sales')).map((row) => row.id as string).sort();
    expect(serverSales).toEqual([...sold.keys()].sort());
    for (const till of tills)
      expect(query(till, 'SELECT id FROM sales ORDER BY id').map((row) => row.id), `${till.name}'s sales`).toEqual(serverSales);

    // Every movement once, everywhere, with the units each sale sold.
    const serverMovements = await serverRows('stock_movements');
    const movementKey = (row: Row) => `${String(row.id)}|${String(row.stock_batch_id)}|${Number(row.quantity)}|${Number(row._deleted) ? 1 : 0}`;
    const serverKeys = serverMovements.map(movementKey).sort();
    for (const till of tills)
      expect(query(till, 'SELECT id, stock_batch_id, quantity, _deleted FROM stock_movements').map(movementKey).sort(), `${till.name}'s movements`).toEqual(
        serverKeys,
      );
    const unitsBySale = new Map<string, number>();
    for (const row of serverMovements)
      if (row.movement_type === 'sale' && !Number(row._deleted))
        unitsBySale.set(row.reference_id as string, (unitsBySale.get(row.reference_id as string) ?? 0) - Number(row.quantity));
    for (const [saleId, units] of sold) expect(unitsBySale.get(saleId), `units of sale ${saleId}`).toBe(units);

    // Stock per product: each live batch holds what its log says.
    const serverBatches = (await serverRows('stock_batches')).filter((row) => !Number(row._deleted));
    const logByBatch = new Map<string, number>();
    for (const row of serverMovements)
      if (!Number(row._deleted) && typeof row.stock_batch_id === 'string')
        logByBatch.set(row.stock_batch_id, (logByBatch.get(row.stock_batch_id) ?? 0) + Number(row.quantity));
    const expectedStock: Record<string, number> = {};
    for (const batch of serverBatches) {
      const product = batch.product_id as string;
      expectedStock[product] = (expectedStock[product] ?? 0) + Math.max(0, logByBatch.get(batch.id as string) ?? 0);
    }
    for (const till of tills) {
      const stock: Record<string, number> = {};
      for (const row of query(till, 'SELECT product_id, sum(quantity) AS units FROM stock_batches WHERE _deleted = 0 GROUP BY product_id'))
        stock[row.product_id as string] = Number(row.units);
      expect(stock, `${till.name}'s stock per product`).toEqual(expectedStock);
      const integrity = (await op(till, 'verifyStockIntegrity', [])) as Row;
      expect([integrity.diverged, integrity.pending, integrity.unreconstructable], `${till.name}'s batches against its log`).toEqual([0, 0, 0]);
    }

    // Each batch holds the same quantity on both tills and in the cloud, which a new till restores from.
    const cloudQuantities = Object.fromEntries(serverBatches.map((row) => [row.id as string, Number(row.quantity)]));
    for (const till of tills) {
      const quantities = Object.fromEntries(
        query(till, 'SELECT id, quantity FROM stock_batches WHERE _deleted = 0').map((row) => [row.id as string, Number(row.quantity)]),
      );
      expect(quantities, `${till.name}'s batch quantities against the cloud's`).toEqual(cloudQuantities);
    }

    // Held sales: the ones still aside are live everywhere, the recalled ones nowhere.
    const serverHeld = (await serverRows('held_transactions'))
      .filter((row) => !Number(row._deleted))
      .map((row) => row.id as string)
      .sort();
    expect(serverHeld).toEqual(tills.flatMap((till) => till.held).sort());
    for (const till of tills)
      expect(query(till, 'SELECT id FROM held_transactions WHERE _deleted = 0 ORDER BY id').map((row) => row.id), `${till.name}'s held sales`).toEqual(
        serverHeld,
      );

    // Edits and deletions agree too.
    for (const table of ['products', 'customers', 'categories']) {
      const key = (row: Row) =>
        `${String(row.id)}|${Number(row._version)}|${Number(row._deleted) ? 1 : 0}|${String(row.selling_price ?? row.phone ?? row.name)}|${String(row.category_id ?? '')}`;
      const server = (await serverRows(table)).map(key).sort();
      const columns = { products: 'selling_price, category_id', customers: 'phone', categories: 'name' }[table];
      for (const till of tills)
        expect(query(till, `SELECT id, _version, _deleted, ${columns} FROM ${table}`).map(key).sort(), `${till.name}'s ${table}`).toEqual(server);
    }
  });
});
