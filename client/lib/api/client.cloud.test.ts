// @vitest-environment jsdom
// The cloud API client against a real local cloud on loopback, with scripted faults and the
// cloud's own record of what it received.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { localCloudBuilt, sha256, startLocalCloud, type LocalCloud, type RecordedRequest } from '../../tests/cloud/local-cloud';
import { getApiLogs } from '../crash/api-log';
import { reportClientError, resetClientErrorLimits } from '../crash/client-error';
import { logCrash, resetCrashRateLimits } from '../crash/crash-log';
import { setStoredActiveStoreId, setStoredUser, STORAGE_KEYS } from '../storage/keys';
import { apiClient, getBaseURL, setBaseURL } from './client';
import { withNetworkRetry } from './retry';
import { clearToken, getToken, refreshTokenSilently, setToken } from './token';

let cloud: LocalCloud;
let account = 0;

const header = (request: RecordedRequest, name: string) =>
  Object.entries(request.headers).find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1];

async function requestsTo(path: string, method?: string): Promise<RecordedRequest[]> {
  return (await cloud.requests()).filter((r) => r.path.split('?')[0] === `/api/v1${path}` && (!method || r.method === method));
}

async function signUp(): Promise<string> {
  account += 1;
  const answer = await apiClient.register({
    first_name: 'Ada',
    last_name: 'Obi',
    email: `owner${account}-${Date.now()}@example.test`,
    username: `owner${account}`,
    // The cloud keeps the PIN's hash only, never the digits.
    pin: `$2b$10$${'a'.repeat(53)}`,
    password: 'correct horse battery',
    store_name: `Store ${account}`,
    store_type: 'pharmacy',
    phone: '0800',
  });
  setToken(answer.token);
  return answer.token;
}

describe.skipIf(!localCloudBuilt())('cloud API client against the local cloud', () => {
  beforeAll(async () => {
    cloud = await startLocalCloud();
  });
  afterAll(async () => {
    await cloud?.stop();
  });
  beforeEach(async () => {
    localStorage.clear();
    clearToken();
    resetClientErrorLimits();
    resetCrashRateLimits();
    setBaseURL(cloud.api);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await cloud.clearRequests();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shares one refresh among concurrent 401s and retries each call once with the new token', async () => {
    const old = await signUp();
    await cloud.script('/stores', [{ status: 401 }, { status: 401 }, { status: 401 }], 'GET');
    const answers = await Promise.all([apiClient.getStores(), apiClient.getStores(), apiClient.getStores()]);
    for (const stores of answers) expect(Array.isArray(stores)).toBe(true);
    expect(await requestsTo('/refresh', 'POST')).toHaveLength(1);
    const fresh = getToken();
    expect(fresh).not.toBe(old);
    const gets = await requestsTo('/stores', 'GET');
    expect(gets).toHaveLength(6);
    const freshHash = sha256(fresh!);
    expect(gets.slice(0, 3).map((r) => r.token_sha256)).toEqual(Array(3).fill(sha256(old)));
    expect(gets.slice(3).map((r) => r.token_sha256)).toEqual([freshHash, freshHash, freshHash]);
  });

  it('retries a call refused after the refresh it missed has ended with the new token, without refreshing again', async () => {
    const old = await signUp();
    // One 401 comes at once; the other only after the refresh it set off has ended.
    await cloud.script('/stores', [{ status: 401 }, { status: 401, delayMs: 1500 }], 'GET');
    const answers = await Promise.all([apiClient.getStores(), apiClient.getStores()]);
    for (const stores of answers) expect(Array.isArray(stores)).toBe(true);
    expect(await requestsTo('/refresh', 'POST')).toHaveLength(1);
    // Recorded as answered: the late refusal comes after the first call's retry.
    const tokens = (await requestsTo('/stores', 'GET')).map((r) => r.token_sha256);
    expect(tokens.sort()).toEqual([sha256(old), sha256(old), sha256(getToken()!), sha256(getToken()!)].sort());
  });

  it('clears the token when the retried call is refused too', async () => {
    await signUp();
    await cloud.script('/stores', [{ status: 401 }, { status: 401 }], 'GET');
    await expect(apiClient.getStores()).rejects.toMatchObject({ status: 401 });
    expect(getToken()).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.authToken)).toBeNull();
  });

  it('clears the token when the refresh itself is refused', async () => {
    await signUp();
    await cloud.script('/stores', [{ status: 401 }], 'GET');
    await cloud.script('/refresh', [{ status: 401, body: { message: 'Unauthenticated.' } }], 'POST');
    await expect(apiClient.getStores()).rejects.toMatchObject({ status: 401 });
    expect(getToken()).toBeNull();
  });

  it('keeps the token it holds when sign-in is answered 401', async () => {
    const token = await signUp();
    await cloud.script('/login', [{ status: 401, body: { message: 'Invalid credentials.' } }], 'POST');
    await expect(apiClient.login('someone@example.test', 'wrong')).rejects.toMatchObject({ status: 401 });
    expect(getToken()).toBe(token);
    expect(await requestsTo('/refresh')).toHaveLength(0);
  });

  it('refreshes a token older than 7 days first, but not while offline', async () => {
    await signUp();
    localStorage.setItem(STORAGE_KEYS.authTokenIssuedAt, String(Date.now() - 8 * 86_400_000));
    const online = vi.spyOn(window.navigator, 'onLine', 'get').mockReturnValue(false);
    await apiClient.getStores();
    expect(await requestsTo('/refresh')).toHaveLength(0);
    online.mockReturnValue(true);
    await apiClient.getStores();
    const order = (await cloud.requests()).map((r) => `${r.method} ${r.path}`);
    expect(order.slice(-2)).toEqual(['POST /api/v1/refresh', 'GET /api/v1/stores']);
  });

  it('fails a 2xx HTML answer with the content type and excerpts', async () => {
    await signUp();
    await cloud.script('/stores', [{ html: true }], 'GET');
    await expect(apiClient.getStores()).rejects.toThrow(
      new RegExp(`^Expected JSON from ${cloud.api}/stores but got a non-JSON 200 response \\(content-type: text/html.*, SyntaxError, \\d+ bytes, starts ".*", ends ".*"\\)$`),
    );
  });

  it.each([
    ['an ordinary call', () => apiClient.getStores(), '/stores', 'GET', 30],
    ['a pull', () => apiClient.pullChanges({ changes: {} }), '/app/sync/pull', 'POST', 60],
  ])('gives up on %s after its deadline, like a network failure', async (_name, call, path, method, seconds) => {
    await signUp();
    await cloud.script(path, [{ delayMs: 3000 }], method);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const failed = call().catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(seconds * 1000);
    const error = (await failed) as Error & { status?: number };
    expect(error.message).toBe(`The cloud did not answer within ${seconds} seconds.`);
    expect(error.status).toBeUndefined();
  });

  it('gives up on a silent refresh after 5 seconds and keeps the token', async () => {
    const token = await signUp();
    await cloud.script('/refresh', [{ delayMs: 3000 }], 'POST');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outcome = refreshTokenSilently(cloud.api);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await outcome).toBe('unconfirmed');
    expect(getToken()).toBe(token);
  });

  it('withNetworkRetry repeats a read that lost its connection but never a create', async () => {
    await signUp();
    await cloud.script('/stores', [{ drop: true }, { drop: true }], 'GET');
    // The waits themselves are checked with fake timers beside the helper; here they are short.
    const read = await withNetworkRetry(() => apiClient.getStores(), { baseDelayMs: 10 });
    expect(Array.isArray(read)).toBe(true);
    expect(await requestsTo('/stores', 'GET')).toHaveLength(3);

    await cloud.script('/stores', [{ drop: true }], 'POST');
    const create = await withNetworkRetry(() => apiClient.createStore({ name: 'Second' }), { baseDelayMs: 10 }).catch((e: unknown) => e);
    expect(create).toBeInstanceOf(Error);
    expect(await requestsTo('/stores', 'POST')).toHaveLength(1);
  });

  it('keeps secrets of requests, answers and errors out of the API log ring', async () => {
    await signUp();
    const logs = getApiLogs();
    const tokenFree = JSON.stringify(logs.slice(-2));
    expect(tokenFree).not.toContain(getToken()!);
    expect(tokenFree).not.toContain('correct horse battery');
    await cloud.script('/stores', [{ status: 500, body: { message: 'Broken', token: 'leaked-token' } }], 'GET');
    await expect(apiClient.getStores()).rejects.toThrow('Broken');
    expect(JSON.stringify(getApiLogs().slice(-1))).not.toContain('leaked-token');
  });

  it('sends device headers only on the calls that carry them', async () => {
    await signUp();
    setStoredActiveStoreId('store-a');
    setStoredUser({ id: 'user-9', first_name: null, last_name: null, username: null, email: null, role: 'admin', store_id: null });
    await apiClient.getSyncCounts().catch(() => undefined);
    await apiClient.getStores();
    await apiClient.getBroadcasts('store-b').catch(() => undefined);
    const [counts] = await requestsTo('/app/sync/counts');
    expect(header(counts!, 'X-Store-Id')).toBe('store-a');
    expect(header(counts!, 'X-Acting-User-Id')).toBe('user-9');
    expect(header(counts!, 'X-Device-Id')).toMatch(/^TVR-/);
    const stores = (await requestsTo('/stores', 'GET')).at(-1)!;
    expect(header(stores, 'X-Device-Id')).toBeUndefined();
    const [broadcasts] = await requestsTo('/announcements');
    expect(header(broadcasts!, 'X-Store-ID')).toBe('store-b');
  });

  it.each([
    ['the local cloud, which answers data null', null],
    ['a cloud that answers 404', { status: 404, body: { message: 'No configuration is stored under that key.' } }],
  ] as const)('treats a system config that %s as absent, logging nothing', async (_name, scripted) => {
    await signUp();
    if (scripted) await cloud.script('/system-configs/global_suggestions', [scripted], 'GET');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await apiClient.getSystemConfig('global_suggestions')).toBeNull();
    expect(errors).not.toHaveBeenCalled();
    expect(warnings).not.toHaveBeenCalled();
    expect(await requestsTo('/logs/client-error', 'POST')).toHaveLength(0);
    expect(getApiLogs().filter((entry) => entry.type === 'error' && String(entry.url).includes('/system-configs/'))).toHaveLength(0);
  });

  it('still fails and logs a system config the cloud could not serve', async () => {
    await signUp();
    await cloud.script('/system-configs/global_suggestions', [{ status: 500 }], 'GET');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(apiClient.getSystemConfig('global_suggestions')).rejects.toMatchObject({ status: 500 });
    expect(errors).toHaveBeenCalledWith('API request failed:', expect.anything());
    await vi.waitFor(async () => expect(await requestsTo('/logs/client-error', 'POST')).toHaveLength(1));
  });

  it('rate limits the client-error log: the same failure once, at most 5 a minute', async () => {
    for (let i = 0; i < 7; i++) await reportClientError('GET', `${cloud.api}/x${i}`, 500, 'Broken', {}, cloud.api, null);
    await reportClientError('GET', `${cloud.api}/x0`, 500, 'Broken', {}, cloud.api, null);
    expect(await requestsTo('/logs/client-error', 'POST')).toHaveLength(5);
  });

  it('posts one crash to the client-error log however often it repeats', async () => {
    for (let i = 0; i < 3; i++) await logCrash(new Error('Same failure'), false, { area: 'pos', pin: '9999' });
    const posts = (await cloud.posts('client-errors')).filter((p) => JSON.stringify(p.body).includes('Same failure'));
    expect(posts).toHaveLength(1);
    expect(JSON.stringify(posts[0]!.body)).not.toContain('9999');
    expect(posts[0]!.body).toMatchObject({ method: 'CRASH', url: 'client-crash/pos', status: 200, message: 'Same failure' });
  });
});

describe('address overrides', () => {
  it.each([
    ['http://cloud.example/api/v1', false],
    ['ftp://127.0.0.1/api', false],
    ['not an address', false],
    ['https://cloud.example/api/v1', true],
    ['http://127.0.0.1:8123/api/v1', true],
    ['http://localhost:8123/api/v1', true],
    ['http://[::1]:8123/api/v1', true],
  ])('%s is honoured: %s', (address, honoured) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setBaseURL('');
    const before = getBaseURL();
    setBaseURL(address);
    expect(getBaseURL()).toBe(honoured ? address : before);
    expect(warn).toHaveBeenCalledTimes(honoured ? 0 : 1);
    setBaseURL('');
    warn.mockRestore();
  });
});
