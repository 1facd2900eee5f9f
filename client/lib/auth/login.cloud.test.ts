// @vitest-environment jsdom
// Sign-in on a linked till over the real core and the local cloud: the cloud password check
// for an e-mail whose PIN no local user holds, and a refused password that leaves the till linked.
import { describe, expect, it, vi } from 'vitest';
import { cloudAndCoreSuite } from '../../tests/cloud/core-suite';
import { localCloudBuilt, type LocalCloud } from '../../tests/cloud/local-cloud';
import { apiClient, getBaseURL } from '../api/client';
import { getToken, setToken } from '../api/token';
import type { StoredUser } from '../storage/keys';
import { hashPin } from './pin';
import { createTestLogin } from './testing/login-flow';
import { sqlOnImage, type RealCore } from './testing/real-core';

vi.setConfig({ testTimeout: 60_000 });

let cloud: LocalCloud;
let core: RealCore;
let account = 0;

async function linkedTill(): Promise<{ email: string; password: string }> {
  account += 1;
  const email = `owner${account}-${Date.now()}@example.test`;
  const password = 'correct horse battery';
  const answer = await apiClient.register({
    first_name: 'Ada', last_name: 'Obi', email, username: `owner${account}`, pin: await hashPin('1234'), password,
    store_name: `Store ${account}`, store_type: 'pharmacy', phone: '0800',
  });
  setToken(answer.token);
  return { email, password };
}

async function signInFlow() {
  const sessions: StoredUser[] = [];
  const syncs = { count: 0 };
  const login = createTestLogin(await core.page(), {
    sync: async () => {
      syncs.count++;
      return { success: true, pushed: 0, pulled: 0, error: null, refusal: null };
    },
    establishSession: (user) => void sessions.push(user),
  });
  return { login, sessions, syncs };
}

describe.skipIf(!localCloudBuilt())('sign-in against the local cloud', () => {
  cloudAndCoreSuite(
    (started, loaded) => {
      cloud = started;
      core = loaded;
    },
    { freshDatabase: true },
  );

  it('an e-mail with a PIN no local user holds: one sync, then the cloud password signs in', async () => {
    const { email, password } = await linkedTill();
    const flow = await signInFlow();
    expect(await flow.login(email, password)).toBe(true);
    expect(flow.syncs.count).toBeGreaterThanOrEqual(1);
    expect(flow.sessions.at(-1)).toMatchObject({ email, username: email.split('@')[0], role: 'admin', first_name: 'Ada' });
    const logins = (await cloud.requests()).filter((r) => r.path === '/api/v1/login');
    expect(logins).toHaveLength(1);
  });

  it('a refused cloud password keeps the till linked', async () => {
    const { email } = await linkedTill();
    const token = getToken();
    const flow = await signInFlow();
    expect(await flow.login(email, 'not the password')).toBe(false);
    expect(getToken()).toBe(token);
    // A 401 from the sign-in endpoint says nothing about the till's own token either.
    await cloud.script('/login', [{ status: 401 }], 'POST');
    expect(await flow.login(email, 'still not it')).toBe(false);
    expect(getToken()).toBe(token);
    // Both refusals count against the identifier all the same.
    expect(sqlOnImage(core, `SELECT failed_attempts AS n FROM _login_lockouts WHERE subject = 'identifier:${email}';`)).toEqual([{ n: 2 }]);
  });

  it('a cloud that cannot be reached is named, not taken for a wrong password', async () => {
    const flow = await signInFlow();
    await cloud.script('/login', [{ drop: true }], 'POST');
    await expect(flow.login(`nobody-${Date.now()}@example.test`, 'some password')).rejects.toThrow(
      `Could not reach the Tavimor cloud at ${getBaseURL()}. Check the connection and try again.`,
    );
    expect(flow.sessions).toEqual([]);
  });
});
