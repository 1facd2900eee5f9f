// The shared local-cloud starter works as tests rely on: an OS-chosen port read from the
// first line, the admin token, state kept across a restart, a clean stop.
import { afterAll, describe, expect, it } from 'vitest';
import { startLocalCloud, type LocalCloud } from '../../scripts/local-cloud.mjs';

describe('startLocalCloud', () => {
  let cloud: LocalCloud | undefined;
  afterAll(async () => {
    await cloud?.stop();
  });

  it('starts, keeps state across a restart and stops with exit code 0', { timeout: 60_000 }, async () => {
    cloud = await startLocalCloud();
    expect(cloud.baseUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(cloud.apiUrl).toBe(`${cloud.baseUrl}/api/v1`);
    expect(cloud.dsn).toBe(`http://tavimor-local@127.0.0.1:${cloud.port}/1`);
    expect(await cloud.admin('GET', '/health')).toEqual({ ok: true });

    const registered = await fetch(`${cloud.apiUrl}/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'helper@example.test', password: 'correct horse', store_name: 'Helper' }),
    });
    expect(registered.status).toBe(200);
    const { token } = (await registered.json()) as { token: string };

    await cloud.restart();
    const stores = await fetch(`${cloud.apiUrl}/stores`, { headers: { Authorization: `Bearer ${token}` } });
    expect(stores.status).toBe(200);
    expect(((await stores.json()) as { name: string }[]).map((store) => store.name)).toEqual(['Helper']);
    expect((await cloud.requests('/api/v1/stores')).length).toBe(1);

    const stopping = cloud;
    cloud = undefined;
    expect(await stopping.stop()).toBe(0);
  });
});
