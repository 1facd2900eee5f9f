// @vitest-environment jsdom
// The set-up flows over the real core and a real local cloud: a new business, an account
// restored onto a fresh or an occupied device, the local administrator after a download
// without staff, and the cloud's answers checked before anything is written. The first
// download is scripted: it pulls the account's stores and users from the cloud and stores
// them as the sync engine would. Waits are recorded instead of slept.
import { createServer } from 'node:net';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { cloudAndCoreSuite } from '../../tests/cloud/core-suite';
import { localCloudBuilt, type LocalCloud } from '../../tests/cloud/local-cloud';
import { apiClient, setBaseURL } from '../api/client';
import { clearToken, getToken, setToken } from '../api/token';
import type { CloudStore } from '../api/types';
import type { CoreClient } from '../core';
import type { SyncOptions, SyncResult } from '../store/sync';
import { installCloudCheckedSignIn, loginAfterCloudCheck, noteCloudPasswordChecked } from './cloud-checked';
import { createCloudLink } from './cloud-link';
import { hashPin, pinMatches } from './pin';
import { createSetupFlow, SETUP_TEXT, SYNC_STATUS, type RegisterForm, type SetupStep, type SwitchQuestion } from './setup-flow';
import { createTestLogin, type TestLoginOptions } from './testing/login-flow';
import { sqlOnImage, type RealCore } from './testing/real-core';

vi.setConfig({ testTimeout: 60_000 });

const PIN = '8531';
const PASSWORD = 'zebra crossing 42';
const ok: SyncResult = { success: true, pushed: 0, pulled: 0, error: null, refusal: null };

let cloud: LocalCloud;
let core: RealCore;
let accounts = 0;

const quote = (value: unknown) =>
  value === null || value === undefined ? 'NULL' : typeof value === 'number' ? String(value) : `'${String(value).replace(/'/g, "''")}'`;

const STORE_COLUMNS = ['id', 'name', 'store_type', 'phone', 'email', 'is_initialized', 'auto_sync_enabled', 'auto_sync_interval', 'created_at', 'updated_at'];
const USER_COLUMNS = ['id', 'first_name', 'last_name', 'username', 'email', 'pin', 'role', 'store_id', 'is_active', 'created_at', 'updated_at'];

function upserts(table: string, columns: string[], rows: Array<Record<string, unknown>>): string {
  return rows
    .map((row) => `INSERT OR REPLACE INTO ${table} (${columns.join(', ')}, _synced) VALUES (${columns.map((c) => quote(row[c])).join(', ')}, 1);`)
    .join('\n');
}

/** The account's stores and users as the cloud serves them to the active store's till. */
async function pullAccount(storeId: string, { withUsers = true } = {}) {
  const answer = (await apiClient.pullChanges({}, false, true, null, storeId)) as {
    changes: { stores?: Array<Record<string, unknown>>; users?: Array<Record<string, unknown>> };
  };
  const users = withUsers ? (answer.changes.users ?? []) : [];
  sqlOnImage(core, `${upserts('stores', STORE_COLUMNS, answer.changes.stores ?? [])}\n${upserts('users', USER_COLUMNS, users)}\nSELECT 1;`);
}

function form(overrides: Partial<RegisterForm> = {}): RegisterForm {
  accounts += 1;
  return {
    storeName: `Tavim Health ${accounts}`,
    storeType: 'pharmacy',
    email: `owner${accounts}-${Date.now()}@example.test`,
    phone: '08012345678',
    password: PASSWORD,
    confirmPassword: PASSWORD,
    firstName: 'Ada',
    lastName: 'Obi',
    username: `ada${accounts}`,
    pin: PIN,
    ...overrides,
  };
}

interface HarnessOptions {
  /** The answer to the switch question. */
  wipe?: boolean;
  online?: boolean;
  /** The first download; by default the scripted pull, then the ready signal, then success. */
  download?: (options: SyncOptions, activeStore: string) => Promise<SyncResult>;
  signedInUser?: { email: string };
}

async function harness(options: HarnessOptions = {}) {
  const page: CoreClient = await core.page();
  const steps: SetupStep[] = [];
  const progress: Array<[string, number | undefined]> = [];
  const toasts: Array<[string, string]> = [];
  const navigations: string[] = [];
  const questions: SwitchQuestion[] = [];
  const waits: number[] = [];
  const syncs: SyncOptions[] = [];
  const sessions: Array<{ id: string; username: string | null; store_id: string | null }> = [];
  const offered: CloudStore[][] = [];
  const localMaster: Array<Array<{ id: string; name: string | null }>> = [];
  let activeStore = '';
  let logouts = 0;

  const login = loginFor(page, { online: options.online ?? true, establishSession: (user) => void sessions.push(user) });
  installCloudCheckedSignIn({ core: page, signIn: login.signInCloudChecked });
  const link = createCloudLink({
    cloudLogin: (email, password) => apiClient.login(email, password),
    consumeRelinkCode: (code) => apiClient.consumeRelinkCode(code),
    setToken,
    currentUser: () => (options.signedInUser ? { id: 'u', first_name: '', last_name: '', username: 'u', role: 'admin', store_id: null, ...options.signedInUser } : null),
    setUser: () => undefined,
    setIsCloudLinked: () => undefined,
    setIsImpersonating: () => undefined,
    retry: (fn) => fn(),
  });
  const download =
    options.download ??
    (async (sync: SyncOptions, store: string) => {
      await pullAccount(store);
      sync.onSetupCriticalReady?.(true);
      return ok;
    });
  const flow = createSetupFlow({
    core: page,
    cloud: apiClient,
    sync: async (sync) => {
      syncs.push(sync);
      // Only the first download is scripted; the background run after a sign-in does nothing.
      return sync.onSetupCriticalReady ? download(sync, activeStore) : ok;
    },
    getToken,
    setToken,
    clearToken,
    isOnline: () => options.online ?? true,
    sleep: async (ms) => void waits.push(ms),
    hashPin,
    login,
    logout: async () => void (logouts += 1),
    loginAfterCloudCheck,
    linkCloudAccount: link.linkCloudAccount,
    refreshDeviceStatus: () => undefined,
    setActiveStore: async (id) => {
      activeStore = id;
      await page.call('setActiveStoreId', [id]);
    },
    restoreDatabase: async () => {
      throw new Error('Restoring a backup file is not available in this version.');
    },
    markRestored: () => undefined,
    reload: () => undefined,
    retry: (fn) => fn(),
    screen: {
      setStep: (step) => void steps.push(step),
      setProgress: (status, percent) => void progress.push([status, percent]),
      offerStores: (stores) => void offered.push(stores),
      startLocalMaster: (stores) => void localMaster.push(stores),
      navigate: (to) => void navigations.push(to),
      askSwitch: async (question) => {
        questions.push(question);
        return options.wipe ?? true;
      },
      toast: {
        success: (m) => void toasts.push(['success', m]),
        error: (m) => void toasts.push(['error', m]),
        warning: (m) => void toasts.push(['warning', m]),
        message: (m) => void toasts.push(['message', m]),
      },
    },
  });
  return {
    flow, page, steps, progress, toasts, navigations, questions, waits, syncs, sessions, offered, localMaster,
    logouts: () => logouts,
  };
}

const rows = (sql: string) => sqlOnImage(core, sql);

/** A loopback address where nothing listens: a port the system handed out, then let go. */
async function closedAddress(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/api/v1`;
}

/** Cloud linking over the real cloud client on a till where nobody is signed in. */
function linkWithNobodySignedIn(retry?: <T>(fn: () => Promise<T>) => Promise<T>) {
  return createCloudLink({
    cloudLogin: apiClient.login,
    consumeRelinkCode: apiClient.consumeRelinkCode,
    setToken,
    currentUser: () => null,
    setUser: () => undefined,
    setIsCloudLinked: () => undefined,
    setIsImpersonating: () => undefined,
    retry,
  });
}

const unreachable = (address: string) => `Could not reach the Tavimor cloud at ${address}. Check the connection and try again.`;

/** A business registered in the cloud only, as another device made it. */
async function cloudBusiness(fields = form()) {
  const answer = await apiClient.register({
    first_name: fields.firstName, last_name: fields.lastName, email: fields.email, username: fields.username,
    pin: await hashPin(fields.pin), password: fields.password, store_name: fields.storeName, store_type: fields.storeType, phone: fields.phone,
  });
  clearToken();
  return { ...fields, userId: String(answer.user.id), token: answer.token };
}

/** A device already set up for another store, linked with that store's token. */
async function occupiedDevice() {
  const other = await cloudBusiness();
  rows(`INSERT INTO stores (id, name) VALUES ('old-store', 'Old Corner Shop');
        INSERT INTO users (id, username, pin, store_id, role) VALUES ('old-user', 'old', '${await hashPin('1111')}', 'old-store', 'admin');
        INSERT INTO products (id, name, store_id) VALUES ('old-product', 'aspirin', 'old-store');
        SELECT 1;`);
  setToken(other.token);
  return other.token;
}

describe.skipIf(!localCloudBuilt())('set-up flows against the local cloud', () => {
  beforeEach(() => {
    sessionStorage.clear();
    vi.restoreAllMocks();
  });
  cloudAndCoreSuite(
    (started, loaded) => {
      cloud = started;
      core = loaded;
    },
    { freshDatabase: true },
  );

  it('a new business writes the cloud store and owner, signs in with the chosen PIN and keeps secrets out of storage and logs', async () => {
    const h = await harness();
    const fields = form();
    await h.flow.registerNewBusiness(fields);

    const [store] = await apiClient.getStores();
    const owner = rows(`SELECT id, username, email, role, store_id, pin, _synced FROM users;`);
    expect(owner).toHaveLength(1);
    expect(owner[0]).toMatchObject({ username: fields.username, email: fields.email, role: 'admin', store_id: store!.id, _synced: 1 });
    expect(rows(`SELECT id, name, _synced FROM stores;`)).toEqual([{ id: store!.id, name: fields.storeName, _synced: 1 }]);
    expect(rows(`SELECT count(*) AS n FROM _sync_queue WHERE table_name IN ('stores', 'users');`)).toEqual([{ n: 0 }]);
    expect(h.toasts).toContainEqual(['success', `${fields.storeName} created and linked to your cloud account!`]);
    expect(h.sessions.map((s) => s.username)).toEqual([fields.username]);
    expect(h.navigations).toEqual(['/dashboard']);
    expect(h.syncs).toEqual([{ manual: false, setup: true }]);

    // The cloud got the PIN's hash: its copy of the owner checks against the digits.
    const cloudOwner = ((await apiClient.pullChanges({}, false, true, null, store!.id)) as { changes: { users: Array<{ id: string; pin: string }> } })
      .changes.users;
    expect(cloudOwner.map((u) => u.id)).toEqual([owner[0]!.id]);
    expect(await pinMatches(PIN, cloudOwner[0]!.pin)).toBe(true);
    expect(cloudOwner[0]!.pin).not.toContain(PIN);

    const stored = JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
    const logged = JSON.stringify([...vi.mocked(console.error).mock.calls, ...vi.mocked(console.warn).mock.calls]);
    for (const secret of [PIN, PASSWORD]) {
      expect(stored).not.toContain(secret);
      expect(logged).not.toContain(secret);
    }
  });

  it('registering an e-mail the cloud knows restores that account: no admin from the form, and the owner keeps their PIN', async () => {
    const existing = await cloudBusiness();
    const h = await harness();
    // Same credentials, other details: none of them may reach the device.
    await h.flow.registerNewBusiness(form({ email: existing.email, password: PASSWORD, username: 'intruder', pin: '0000', storeName: 'Another Name' }));

    const users = rows(`SELECT id, username, role FROM users;`);
    expect(users).toEqual([{ id: existing.userId, username: existing.username, role: 'admin' }]);
    expect(rows(`SELECT name FROM stores;`)).toEqual([{ name: existing.storeName }]);
    expect(rows(`SELECT count(*) AS n FROM _sync_queue WHERE table_name IN ('stores', 'users');`)).toEqual([{ n: 0 }]);
    expect(h.steps).toContain('syncing');
    expect(h.sessions.map((s) => s.id)).toEqual([existing.userId]);
    expect(h.navigations).toEqual(['/dashboard']);

    // The owner's own PIN still opens the till; the one typed into the form does not.
    const again = await harness();
    expect(await loginFor(again.page)('intruder', '0000')).toBe(false);
    expect(await loginFor(again.page)(existing.username, existing.pin)).toBe(true);
  });

  it('registering a known e-mail on a device holding another store asks the switch question first', async () => {
    const existing = await cloudBusiness();
    await occupiedDevice();
    const h = await harness({ wipe: true });
    await h.flow.registerNewBusiness(form({ email: existing.email, password: PASSWORD }));
    expect(h.questions).toEqual([{ localStoreName: 'Old Corner Shop', newBusiness: false }]);
    expect(rows(`SELECT count(*) AS n FROM products;`)).toEqual([{ n: 0 }]);
    expect(rows(`SELECT id FROM users;`)).toEqual([{ id: existing.userId }]);
  });

  it('"Keep Current Store" leaves the data and puts back the token the device held', async () => {
    const existing = await cloudBusiness();
    const before = await occupiedDevice();
    const h = await harness({ wipe: false });
    await h.flow.startCloudRestore(existing.email, existing.password);

    expect(h.questions).toEqual([{ localStoreName: 'Old Corner Shop', newBusiness: false }]);
    expect(getToken()).toBe(before);
    expect(h.logouts()).toBe(1);
    expect(h.syncs).toEqual([]);
    expect(rows(`SELECT id FROM stores ORDER BY id;`)).toEqual([{ id: 'old-store' }]);
    expect(rows(`SELECT count(*) AS n FROM products;`)).toEqual([{ n: 1 }]);
    // The check of the password is forgotten with the flow.
    expect(await loginAfterCloudCheck(existing.email)).toBe(false);
  });

  it('"Keep Current Store" on an unlinked device clears the new token', async () => {
    rows(`INSERT INTO stores (id, name) VALUES ('old-store', 'Old Corner Shop'); SELECT 1;`);
    const existing = await cloudBusiness();
    const h = await harness({ wipe: false });
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(getToken()).toBeNull();
  });

  it('a wipe that fails keeps every row and the previous token', async () => {
    const existing = await cloudBusiness();
    const before = await occupiedDevice();
    rows(`CREATE TRIGGER refuse_user_delete BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'locked'); END; SELECT 1;`);
    const h = await harness({ wipe: true });
    await h.flow.startCloudRestore(existing.email, existing.password);

    expect(h.toasts).toContainEqual(['error', SETUP_TEXT.wipeFailed]);
    expect(getToken()).toBe(before);
    expect(rows(`SELECT count(*) AS n FROM products;`)).toEqual([{ n: 1 }]);
    expect(rows(`SELECT id FROM stores;`)).toEqual([{ id: 'old-store' }]);
    expect(h.syncs).toEqual([]);
  });

  it('restoring onto a fresh device downloads, then signs the checked owner in once', async () => {
    const existing = await cloudBusiness();
    const h = await harness();
    await h.flow.startCloudRestore(existing.email, existing.password);

    expect(h.steps).toEqual(['syncing']);
    expect(h.progress).toEqual([
      [SYNC_STATUS.connecting, 10],
      [SYNC_STATUS.preparing, 30],
      [SYNC_STATUS.verifying, 80],
      [SYNC_STATUS.signingIn, 100],
    ]);
    expect(h.waits).toEqual([800, 800]);
    expect(h.toasts).toContainEqual(['success', SETUP_TEXT.accountReady]);
    expect(h.sessions.map((s) => s.id)).toEqual([existing.userId]);
    expect(h.navigations).toEqual(['/dashboard']);
    // Once only, and only for that e-mail.
    expect(await loginAfterCloudCheck(existing.email)).toBe(false);
  });

  it('the PIN-less sign-in answers only the e-mail this page life checked', async () => {
    const existing = await cloudBusiness();
    const other = await cloudBusiness();
    const h = await harness({ download: async (_sync, store) => (await pullAccount(store), ok) });
    // A download that never says the accounts are complete finishes at its end all the same.
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.sessions.map((s) => s.id)).toEqual([existing.userId]);
    expect(await loginAfterCloudCheck(existing.email)).toBe(false);

    noteCloudPasswordChecked(existing.email, existing.userId);
    expect(await loginAfterCloudCheck(other.email)).toBe(false);
    expect(await loginAfterCloudCheck(` ${existing.email.toUpperCase()} `)).toBe(true);
    expect(await loginAfterCloudCheck(existing.email)).toBe(false);
    expect(h.sessions.map((s) => s.id)).toEqual([existing.userId, existing.userId]);
  });

  it('several cloud stores go to the store choice; an unknown choice is refused', async () => {
    const h = await harness();
    const existing = await cloudBusiness();
    await cloud.script('/stores', [{ status: 200, body: [{ id: 'a', name: 'First' }, { id: 'b', name: 'Second' }] }], 'GET');
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.steps).toEqual(['select-store']);
    expect(h.offered[0]!.map((s) => s.id)).toEqual(['a', 'b']);
    await h.flow.confirmSelectedStore('zzz');
    expect(h.toasts).toContainEqual(['error', SETUP_TEXT.storeNotFound]);
  });

  it.each([
    ['a download that fails', async () => ({ ...ok, success: false, error: 'Cloud is down' }), 'Sync failed: Cloud is down', SYNC_STATUS.failed],
    ['a download that fails without a reason', async () => ({ ...ok, success: false, error: null }), 'Sync failed: Unknown error', SYNC_STATUS.failed],
    ['a download that throws', async () => { throw new Error('boom'); }, SETUP_TEXT.syncCrashed, SYNC_STATUS.crashed],
  ])('%s before the accounts arrive returns to the cloud step', async (_name, download, message, status) => {
    const existing = await cloudBusiness();
    const h = await harness({ download: download as HarnessOptions['download'] });
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.toasts).toContainEqual(['error', message]);
    expect(h.progress.at(-1)).toEqual([status, undefined]);
    expect(h.steps).toEqual(['syncing', 'cloud']);
    expect(h.sessions).toEqual([]);
  });

  it('holds the rest of the download until the sign-in has done its core work, not through its fixed wait', async () => {
    const existing = await cloudBusiness();
    let seen: { sessions: number; navigations: string[] } | null = null;
    const h = await harness({
      download: async (sync, store) => {
        await pullAccount(store);
        await sync.onSetupCriticalReady?.(true);
        seen = { sessions: h.sessions.length, navigations: [...h.navigations] };
        return ok;
      },
    });
    await h.flow.startCloudRestore(existing.email, existing.password);
    // Signed in when the download goes on, while the 800 ms before the page were still to run.
    expect(seen).toEqual({ sessions: 1, navigations: [] });
    expect(h.navigations).toEqual(['/dashboard']);
  });

  it.each([
    ['fails', async (sync: SyncOptions, store: string) => (await pullAccount(store), sync.onSetupCriticalReady?.(true), { ...ok, success: false, error: 'late' }),
      'Background portion of setup sync failed after login:'],
    ['throws', async (sync: SyncOptions, store: string) => { await pullAccount(store); sync.onSetupCriticalReady?.(true); throw new Error('late'); },
      'Background portion of setup sync threw after login:'],
  ])('a download that %s after the accounts arrived only logs', async (_name, download, line) => {
    const existing = await cloudBusiness();
    const h = await harness({ download });
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.navigations).toEqual(['/dashboard']);
    expect(h.sessions.map((s) => s.id)).toEqual([existing.userId]);
    expect(h.toasts.filter(([kind]) => kind === 'error')).toEqual([]);
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toContain(line);
  });

  it('a download without staff leads to the local administrator, queued for push on the existing shop', async () => {
    const existing = await cloudBusiness();
    const h = await harness({
      download: async (sync, store) => {
        await pullAccount(store, { withUsers: false });
        sync.onSetupCriticalReady?.(true);
        return ok;
      },
    });
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.toasts).toContainEqual(['warning', SETUP_TEXT.noStaff]);
    expect(h.waits).toEqual([800, 1500]);
    expect(h.steps).toEqual(['syncing', 'register']);
    const [shop] = h.localMaster[0]!;
    expect(shop).toMatchObject({ name: existing.storeName });

    await h.flow.completeLocalMaster({ storeName: 'Renamed Shop', existingStoreId: shop!.id, firstName: 'Bola', lastName: 'Ade', username: 'bola', pin: '2468' });
    expect(rows(`SELECT table_name, operation FROM _sync_queue WHERE table_name IN ('stores', 'users') ORDER BY created_at, id;`)).toEqual([
      { table_name: 'stores', operation: 'UPDATE' },
      { table_name: 'users', operation: 'INSERT' },
    ]);
    expect(h.toasts).toContainEqual(['success', 'Renamed Shop configured and administrator created!']);
    expect(h.toasts).toContainEqual(['message', SETUP_TEXT.pushingAccount]);
    expect(h.sessions.map((s) => s.username)).toEqual(['bola']);
    expect(h.navigations).toEqual(['/dashboard']);
    expect(h.syncs.at(-1)).toEqual({ manual: false, setup: true });
  });

  it.each([
    ['a token that is not text', { token: 42, user: { id: 'u1' } }],
    ['an empty token', { token: '', user: { id: 'u1' } }],
    ['no user id', { token: 'abc', user: {} }],
    ['a user id that is an object', { token: 'abc', user: { id: { nested: 1 } } }],
  ])('a sign-in answer with %s links nothing and writes nothing', async (_name, body) => {
    const h = await harness();
    await cloud.script('/login', [{ status: 200, body }], 'POST');
    await h.flow.startCloudRestore('someone@example.test', PASSWORD);
    expect(h.toasts).toEqual([['error', 'Invalid credentials']]);
    expect(getToken()).toBeNull();
    expect(rows(`SELECT count(*) AS n FROM stores;`)).toEqual([{ n: 0 }]);
  });

  it.each([
    ['not a list', { stores: [] }],
    ['stores without usable ids or names', [{ id: null, name: 'x' }, { id: '', name: 'y' }, { id: 's1', name: 7 }, 'store']],
  ])('a store list that is %s counts as no store', async (_name, body) => {
    const existing = await cloudBusiness();
    const h = await harness();
    await cloud.script('/stores', [{ status: 200, body }], 'GET');
    await h.flow.startCloudRestore(existing.email, existing.password);
    expect(h.toasts).toEqual([['error', SETUP_TEXT.noCloudStores]]);
    expect(h.syncs).toEqual([]);
    expect(rows(`SELECT count(*) AS n FROM stores;`)).toEqual([{ n: 0 }]);
  });

  it('a registration answer without a usable token writes nothing', async () => {
    const h = await harness();
    await cloud.script('/register', [{ status: 200, body: { token: null, user: { id: 'u1' } } }], 'POST');
    await h.flow.registerNewBusiness(form());
    expect(h.toasts).toEqual([['error', 'Invalid credentials']]);
    expect(getToken()).toBeNull();
    expect(rows(`SELECT count(*) AS n FROM users;`)).toEqual([{ n: 0 }]);
  });

  it('registering offline, or without credentials, sends nothing', async () => {
    await cloud.clearRequests();
    const offline = await harness({ online: false });
    await offline.flow.registerNewBusiness(form());
    expect(offline.toasts).toEqual([['error', SETUP_TEXT.offlineRegister]]);
    const blank = await harness();
    await blank.flow.registerNewBusiness(form({ password: '' }));
    expect(blank.toasts).toEqual([['error', SETUP_TEXT.credentialsRequired]]);
    expect((await cloud.requests()).filter((r) => r.path === '/api/v1/register')).toEqual([]);
  });

  it('a cloud that cannot be reached is named in one finished sentence at set-up, restore and sign-in; offline keeps its own', async () => {
    const existing = await cloudBusiness();
    const nowhere = await closedAddress();
    setBaseURL(nowhere);
    const link = linkWithNobodySignedIn((fn) => fn());
    const setUp = await harness();
    await setUp.flow.registerNewBusiness(form());
    const restore = await harness();
    await restore.flow.startCloudRestore(existing.email, existing.password);
    expect([...setUp.toasts, ...restore.toasts]).toEqual([
      ['error', unreachable(nowhere)],
      ['error', unreachable(nowhere)],
    ]);
    expect(await link.linkCloudAccount(existing.email, existing.password)).toEqual({ success: false, message: unreachable(nowhere) });
    expect(await link.linkWithRelinkCode('ABCD1234')).toEqual({ success: false, message: unreachable(nowhere) });
    const offline = await harness({ online: false });
    await offline.flow.registerNewBusiness(form());
    expect(offline.toasts).toEqual([['error', SETUP_TEXT.offlineRegister]]);

    // Signed in, then the stores read finds the connection cut: the same sentence, with the cloud's address.
    setBaseURL(cloud.api);
    await cloud.script('/stores', [{ drop: true }], 'GET');
    const cut = await harness();
    await cut.flow.startCloudRestore(existing.email, existing.password);
    expect(cut.toasts).toEqual([['error', unreachable(cloud.api)]]);
  });

  it('linking refuses an account that differs from the signed-in user without asking the cloud', async () => {
    await cloud.clearRequests();
    const h = await harness({ signedInUser: { email: 'Owner@Shop.test' } });
    await h.flow.startCloudRestore('someone.else@shop.test', PASSWORD);
    expect(h.toasts).toEqual([['error', 'Account mismatch. This device is already linked to Owner@Shop.test. Please use that account.']]);
    expect((await cloud.requests()).filter((r) => r.path === '/api/v1/login')).toEqual([]);
  });

  it('a re-link code is sent without blanks and in capitals, and works once', async () => {
    const existing = await cloudBusiness();
    setToken(existing.token);
    const [store] = await apiClient.getStores();
    const { code } = await apiClient.generateRelinkCode(store!.id);
    clearToken();
    const link = linkWithNobodySignedIn();
    const typed = ` ${code.slice(0, 2).toLowerCase()} ${code.slice(2).toLowerCase()} `;
    expect(await link.linkWithRelinkCode(typed)).toEqual({ success: true, message: 'Till re-linked to Tavimor Cloud!' });
    expect(getToken()).not.toBeNull();
    clearToken();
    expect(await link.linkWithRelinkCode(code)).toEqual({ success: false, message: 'Invalid or expired code.' });
    expect(getToken()).toBeNull();
  });
});

/** The provider's sign-in over the page's core; without the cloud unless online. */
function loginFor(page: CoreClient, { online = false, establishSession }: TestLoginOptions = {}) {
  return createTestLogin(page, { online, establishSession });
}
