// Sign-in over the real core: lock-out, the built-in administrator, legacy PINs, ambiguous
// matches, and the fall-backs of a linked till (one sync, then the cloud password check).
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoginAnswer } from '../api/types';
import type { CoreClient } from '../core';
import type { StoredUser } from '../storage/keys';
import type { SyncResult, SyncRunner } from '../store/sync';
import { createLogin, type LoginDeps, AMBIGUOUS_MATCH_MESSAGE, OFFLINE_CLOUD_PASSWORD_MESSAGE } from './login';
import { hashPin, pinMatches } from './pin';
import { direct, loadRealCore, sqlOnImage, type RealCore } from './testing/real-core';

// Every attempt runs real bcrypt (cost 10), which a busy machine makes slow.
vi.setConfig({ testTimeout: 120_000 });

const START = Date.UTC(2026, 11, 16, 9, 0, 0);
const ADMIN_PIN = '2580';
let core: RealCore;
let hashOf1234: string;

beforeAll(async () => {
  core = await loadRealCore();
  hashOf1234 = await hashPin('1234');
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  // Every case starts from an empty database.
  const opened = core.wasm.open(null) as { error?: string };
  if (opened?.error) throw new Error(opened.error);
  core.wasm.call('initDatabase', []);
});

afterEach(() => vi.useRealTimers());

function seedUser(id: string, username: string, email: string | null, store: string | null, pin: string) {
  return `INSERT INTO users (id, first_name, last_name, username, email, pin, role, store_id, is_active, _deleted, created_at)
          VALUES ('${id}', 'First ${id}', 'Last', '${username}', ${email ? `'${email}'` : 'NULL'}, '${pin}', 'sales_staff',
          ${store ? `'${store}'` : 'NULL'}, 1, 0, '${id}');`;
}

interface Harness {
  login: (identifier: string, pin?: string) => Promise<boolean>;
  sessions: StoredUser[];
  comparisons: string[];
  syncs: number;
  cloudCalls: Array<[string, string]>;
  token: { value: string | null };
  online: { value: boolean };
}

async function harness(options: { page?: CoreClient; cloud?: (email: string, password: string) => Promise<LoginAnswer>; sync?: () => SyncResult } = {}): Promise<Harness> {
  const page = options.page ?? (await core.page());
  const h: Harness = { login: async () => false, sessions: [], comparisons: [], syncs: 0, cloudCalls: [], token: { value: null }, online: { value: true } };
  const sync: SyncRunner = {
    sync: async () => {
      h.syncs++;
      return options.sync?.() ?? { success: true, pushed: 0, pulled: 0, error: null, refusal: null };
    },
    isSyncRunning: () => false,
    checkSyncHealth: async () => undefined,
  };
  const deps: LoginDeps = {
    core: page,
    cloudLogin: async (email, password) => {
      h.cloudCalls.push([email, password]);
      if (!options.cloud) throw Object.assign(new Error('Invalid credentials'), { status: 401 });
      return options.cloud(email, password);
    },
    getToken: () => h.token.value,
    setToken: (token) => {
      h.token.value = token;
    },
    sync,
    isOnline: () => h.online.value,
    now: () => Date.now(),
    sleep: async () => undefined,
    pinMatches: async (pin, stored) => {
      h.comparisons.push(pin);
      return pinMatches(pin, stored);
    },
    hashPin,
    defaultAdminPin: ADMIN_PIN,
    resetQueries: async () => undefined,
    clearLocalDrafts: async () => undefined,
    previousUserId: () => h.sessions.at(-1)?.id ?? null,
    establishSession: (user) => void h.sessions.push(user),
  };
  h.login = createLogin(deps);
  return h;
}

const auditRows = (action: string) =>
  sqlOnImage(core, `SELECT record_id, details FROM audit_logs WHERE action = '${action}' ORDER BY created_at;`).map((row) => ({
    record: row.record_id,
    details: JSON.parse(String(row.details)) as Record<string, unknown>,
  }));

describe('sign-in with a PIN', () => {
  it('signs in, counts wrong PINs per account and locks from the fifth for 30 s, then 60 s', async () => {
    sqlOnImage(core, seedUser('u1', 'Bola', 'bola@shop.test', 'store-1', hashOf1234));
    const h = await harness();
    for (let i = 0; i < 4; i++) expect(await h.login(i % 2 ? 'bola' : 'BOLA@shop.test', '9999')).toBe(false);
    expect(await h.login('bola', '9999')).toBe(false);
    const compared = h.comparisons.length;
    await expect(h.login(' Bola ', '1234')).rejects.toThrow('Too many failed attempts. Try again in 30s.');
    expect(h.comparisons.length).toBe(compared);
    vi.setSystemTime(START + 30_000);
    expect(await h.login('bola@shop.test', '0000')).toBe(false);
    await expect(h.login('bola', '1234')).rejects.toThrow('Too many failed attempts. Try again in 1m.');
    vi.setSystemTime(START + 90_000);
    expect(await h.login('bola', '1234')).toBe(true);
    expect(h.sessions.at(-1)).toMatchObject({ id: 'u1', username: 'Bola', email: 'bola@shop.test', store_id: 'store-1' });
    // Success cleared the count: four more wrong PINs lock nothing.
    for (let i = 0; i < 4; i++) expect(await h.login('bola', '9999')).toBe(false);
    expect(await h.login('bola', '1234')).toBe(true);
    expect(auditRows('LOGIN')).toHaveLength(2);
  });

  it('returns false without a PIN and compares nothing', async () => {
    sqlOnImage(core, seedUser('u1', 'bola', null, 'store-1', hashOf1234));
    const h = await harness();
    expect(await h.login('bola')).toBe(false);
    expect(await h.login('bola', '')).toBe(false);
    expect(h.comparisons).toEqual([]);
  });

  it('refuses a username and PIN that match staff at two stores, audits the stores and counts the failure', async () => {
    sqlOnImage(core, seedUser('a', 'sam', null, 'store-1', hashOf1234) + seedUser('b', 'sam', null, 'store-2', hashOf1234));
    const h = await harness();
    await expect(h.login('sam', '1234')).rejects.toThrow(AMBIGUOUS_MATCH_MESSAGE);
    expect(auditRows('LOGIN_FAILED')).toEqual([
      { record: 'sam', details: { username: 'sam', reason: 'ambiguous_multi_store_match', matchedStoreIds: 'store-1,store-2' } },
    ]);
    const state = direct(core, 'recordLoginFailure', ['sam']) as { counted: boolean };
    expect(state.counted).toBe(true);
    expect(sqlOnImage(core, "SELECT failed_attempts FROM _login_lockouts WHERE subject = 'identifier:sam';")).toEqual([{ failed_attempts: 2 }]);
  });

  it('replaces a legacy plain PIN by its hash once it signs in', async () => {
    sqlOnImage(core, seedUser('u1', 'old', null, 'store-1', '4321'));
    const h = await harness();
    expect(await h.login('old', '4321')).toBe(true);
    // The hash is bcrypt work in the background: seconds on a busy machine.
    await vi.waitFor(() => {
      const [row] = sqlOnImage(core, "SELECT pin FROM users WHERE id = 'u1';");
      expect(String(row?.pin)).toMatch(/^\$2b\$10\$/);
    }, { timeout: 10_000 });
    const [row] = sqlOnImage(core, "SELECT pin FROM users WHERE id = 'u1';");
    expect(await pinMatches('4321', String(row?.pin))).toBe(true);
  });

  it('lets the built-in administrator in on an empty device only', async () => {
    const h = await harness();
    expect(await h.login('ADMIN ', ADMIN_PIN)).toBe(true);
    expect(h.sessions.at(-1)).toMatchObject({ id: 'default-admin', username: 'admin', role: 'admin', store_id: null });
    const [admin] = sqlOnImage(core, "SELECT pin FROM users WHERE id = 'default-admin';");
    expect(String(admin?.pin)).toMatch(/^\$2b\$/);

    // A device that has held another user, even one deleted since, refuses it for good.
    core.wasm.open(null);
    core.wasm.call('initDatabase', []);
    sqlOnImage(core, `${seedUser('u1', 'bola', null, 'store-1', hashOf1234)} UPDATE users SET _deleted = 1;`);
    const later = await harness();
    expect(await later.login('admin', ADMIN_PIN)).toBe(false);
    expect(auditRows('LOGIN_FAILED').map((row) => row.details.reason)).toEqual(['default_admin_blocked_users_exist']);
    expect(sqlOnImage(core, "SELECT count(*) AS n FROM users WHERE id = 'default-admin';")).toEqual([{ n: 0 }]);
  });

  it('fails in a read-only tab before any PIN is compared', async () => {
    sqlOnImage(core, seedUser('u1', 'bola', null, 'store-1', hashOf1234));
    const h = await harness({ page: await core.page({ writer: false }) });
    await expect(h.login('bola', '1234')).rejects.toThrow(/This tab is read-only/);
    expect(h.comparisons).toEqual([]);
  });
});

describe('sign-in on a linked till', () => {
  it('syncs once for an unknown PIN, then asks the cloud; a second try within 10 s skips the sync', async () => {
    sqlOnImage(core, seedUser('u1', 'bola', 'bola@shop.test', 'store-1', hashOf1234));
    const h = await harness();
    h.token.value = 'token-1';
    expect(await h.login('bola@shop.test', '5555')).toBe(false);
    expect(h.syncs).toBe(1);
    expect(h.cloudCalls).toEqual([['bola@shop.test', '5555']]);
    vi.setSystemTime(START + 9_000);
    expect(await h.login('bola@shop.test', '6666')).toBe(false);
    expect(h.syncs).toBe(1);
    expect(h.cloudCalls).toHaveLength(2);
    vi.setSystemTime(START + 20_000);
    expect(await h.login('bola@shop.test', '7777')).toBe(false);
    expect(h.syncs).toBe(2);
  });

  it('builds the user from a cloud answer, without inventing a role', async () => {
    const h = await harness({ cloud: async () => ({ token: 'cloud-token', user: { id: 42, name: 'Ada  Lovelace Byron', email: 'ada@shop.test' } }) });
    expect(await h.login('ada@shop.test', 'long password')).toBe(true);
    expect(h.token.value).toBe('cloud-token');
    expect(h.sessions.at(-1)).toEqual({
      id: '42', first_name: 'Ada', last_name: 'Lovelace Byron', username: 'ada', email: 'ada@shop.test', role: '', store_id: null,
    });
  });

  it('offline, a password longer than a PIN is answered with the offline message', async () => {
    const h = await harness();
    h.online.value = false;
    await expect(h.login('ada@shop.test', 'secret-password')).rejects.toThrow(OFFLINE_CLOUD_PASSWORD_MESSAGE);
    expect(await h.login('ada@shop.test', '1234')).toBe(false);
    expect(h.cloudCalls).toEqual([]);
  });
});

// An attacker at the counter guesses one account's PIN for an hour as fast as sign-in lets
// them, through every door: identifier variants, reloaded pages with storage cleared, and a
// read-only tab. At most ten PIN comparisons may happen in any fifteen minutes.
describe('a scripted attacker', () => {
  it('gets at most ten comparisons per account in every 15-minute window, and the right PIN waits out the lock', async () => {
    sqlOnImage(core, seedUser('victim', 'Bola', 'bola@shop.test', 'store-1', hashOf1234));
    const variants = ['bola', 'BOLA', ' bola ', 'bola@shop.test', 'Bola@Shop.Test ', '  BOLA@SHOP.TEST'];
    const comparisonTimes: number[] = [];
    let tab = await harness();
    const readOnly = await harness({ page: await core.page({ writer: false }) });
    let guess = 0;
    let rightPinRefused = false;
    for (let step = 0; Date.now() - START < 60 * 60_000; step++) {
      if (step % 7 === 3) tab = await harness(); // a reloaded page: nothing of the last one survives
      const attacker = step % 5 === 4 ? readOnly : tab;
      const before = attacker.comparisons.length;
      const pin = String(1000 + (guess++ % 8000)).replace('1234', '1235');
      try {
        await attacker.login(variants[step % variants.length]!, pin);
      } catch (error) {
        const message = (error as Error).message;
        if (message.startsWith('Too many failed attempts')) {
          await expect(tab.login('bola', '1234')).rejects.toThrow('Too many failed attempts');
          rightPinRefused = true;
          vi.setSystemTime(Date.now() + 20_000);
        } else {
          expect(message).toMatch(/read-only/);
        }
      }
      for (let i = before; i < attacker.comparisons.length; i++) comparisonTimes.push(Date.now());
      vi.setSystemTime(Date.now() + 1_000);
    }
    expect(comparisonTimes.length).toBeGreaterThanOrEqual(9);
    for (let i = 0; i < comparisonTimes.length; i++) {
      const inWindow = comparisonTimes.filter((t) => t >= comparisonTimes[i]! && t < comparisonTimes[i]! + 15 * 60_000);
      expect(inWindow.length).toBeLessThanOrEqual(10);
    }
    expect(rightPinRefused).toBe(true);
    expect(readOnly.comparisons).toEqual([]);
  }, 120_000);
});
