import { afterEach, describe, expect, it, vi } from 'vitest';
import { initWriterLock, type WriterLockPlatform } from './writer-lock';

afterEach(() => vi.restoreAllMocks());

function options(platform: WriterLockPlatform) {
  const roles: boolean[] = [];
  return {
    roles,
    options: {
      platform,
      setRole: (writer: boolean) => roles.push(writer),
      rehydrate: async () => true,
      beforeHandoffSave: async () => true,
    },
  };
}

describe('writer lock where the browser cannot coordinate tabs', () => {
  it('stays read-only without Web Locks, and a takeover is unsupported without a channel', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { roles, options: opts } = options({ locks: null, openChannel: null, randomId: () => 'id' });
    const lock = await initWriterLock(opts);
    expect(lock.isWriterTab()).toBe(false);
    expect(lock.readOnlyReason()).toBe('no-locks');
    expect(roles).toEqual([false]);
    expect(await lock.requestWriterTakeover()).toBe('unsupported');
    expect(await lock.stealWriterLock()).toBe(false);
  });

  it('stays read-only when the lock request itself fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const locks = { request: () => Promise.reject(new Error('SecurityError')) };
    const { roles, options: opts } = options({ locks, openChannel: null, randomId: () => 'id' });
    const lock = await initWriterLock(opts);
    expect(lock.isWriterTab()).toBe(false);
    expect(lock.readOnlyReason()).toBe('lock-failed');
    expect(roles).toEqual([false]);
    expect(error).toHaveBeenCalledWith('[DB] Writer-lock coordination failed; this tab stays read-only', expect.any(Error));
  });

  it('becomes the writer when the lock is free, and holds it while no one asks', async () => {
    const locks = {
      request: (_name: string, _options: object, callback: (lock: unknown) => unknown) => {
        void callback({ name: 'tavimor-db-writer' });
        return new Promise(() => undefined);
      },
    };
    const { roles, options: opts } = options({ locks, openChannel: null, randomId: () => 'id' });
    const lock = await initWriterLock(opts);
    expect(lock.isWriterTab()).toBe(true);
    expect(lock.readOnlyReason()).toBeNull();
    expect(roles).toEqual([false, true]);
  });
});
