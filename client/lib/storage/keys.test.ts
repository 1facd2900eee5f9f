import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  STORAGE_KEYS,
  getAuthTokenIssuedAt,
  getLastSyncTime,
  getRecentUsers,
  getStoredUser,
  hasStoredLastSyncTime,
  removeKey,
  setAuthToken,
  setAuthTokenIssuedAt,
} from './keys';
import { mapStorage } from '../testing/map-storage';

function installStorage(storage: Partial<Storage> | undefined) {
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true, writable: true });
}

afterEach(() => {
  installStorage(undefined);
  vi.restoreAllMocks();
});

describe('storage keys', () => {
  it('reads stored values and falls back on bad ones', () => {
    installStorage(
      mapStorage({
        [STORAGE_KEYS.lastSyncTime]: 'yesterday',
        [STORAGE_KEYS.user]: '{not json',
        [STORAGE_KEYS.authTokenIssuedAt]: '1765872000000',
      }),
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(getLastSyncTime()).toBeNull();
    expect(hasStoredLastSyncTime()).toBe(true);
    expect(getStoredUser()).toBeNull();
    expect(warn).toHaveBeenCalledWith('Failed to parse tavim_user from storage');
    expect(getRecentUsers()).toEqual([]);
    expect(getAuthTokenIssuedAt()).toBe(1765872000000);
  });

  it('keeps the issue time as text and accepts a real date', () => {
    const storage = mapStorage({ [STORAGE_KEYS.lastSyncTime]: '2026-12-16T08:00:00.000Z' });
    installStorage(storage);
    setAuthTokenIssuedAt(1765872000000);
    expect(storage.getItem('auth_token_issued_at')).toBe('1765872000000');
    expect(getLastSyncTime()).toBe('2026-12-16T08:00:00.000Z');
  });

  it('never throws when storage is missing or refuses', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installStorage(undefined);
    expect(getStoredUser()).toBeNull();
    setAuthToken('t');
    expect(warn).toHaveBeenCalledWith('Failed to persist auth_token', expect.anything());
    installStorage({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    });
    expect(getLastSyncTime()).toBeNull();
    expect(() => setAuthToken('t')).not.toThrow();
    expect(() => removeKey(STORAGE_KEYS.authToken)).not.toThrow();
  });
});
