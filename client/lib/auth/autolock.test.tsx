// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../storage/keys';
import {
  AUTOLOCK_KEY,
  autoLockStore,
  createAutoLockStore,
  lockOnFreshLoad,
  resetAutoLockStoreForTests,
  resetFreshLoadForTests,
  useAutoLockTimer,
  useLockShortcut,
} from './autolock';
import { formatLockoutRemaining } from './lockout';
import { SESSION_FLAG_KEY } from './session';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 11, 16, 9));
  resetAutoLockStoreForTests();
  resetFreshLoadForTests();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('auto-lock', () => {
  it('a one-minute lock locks at the next 10-second check after a minute without input', () => {
    autoLockStore().getState().setDuration(1);
    autoLockStore().getState().unlock();
    renderHook(() => useAutoLockTimer());
    act(() => vi.advanceTimersByTime(60_000));
    expect(autoLockStore().getState().isLocked).toBe(false);
    act(() => vi.advanceTimersByTime(10_000));
    expect(autoLockStore().getState().isLocked).toBe(true);
  });

  it('input keeps it open; duration 0 never locks', () => {
    autoLockStore().getState().setDuration(1);
    renderHook(() => useAutoLockTimer());
    for (let i = 0; i < 12; i++) {
      act(() => vi.advanceTimersByTime(10_000));
      act(() => void window.dispatchEvent(new Event('keydown')));
    }
    expect(autoLockStore().getState().isLocked).toBe(false);
    act(() => autoLockStore().getState().setDuration(0));
    act(() => vi.advanceTimersByTime(3_600_000));
    expect(autoLockStore().getState().isLocked).toBe(false);
  });

  it('Ctrl+L and ⌘+L lock at once and are swallowed', () => {
    renderHook(() => useLockShortcut());
    for (const init of [{ key: 'l', ctrlKey: true }, { key: 'L', metaKey: true }]) {
      act(() => autoLockStore().getState().unlock());
      const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
      act(() => void window.dispatchEvent(event));
      expect(event.defaultPrevented).toBe(true);
      expect(autoLockStore().getState().isLocked).toBe(true);
    }
    act(() => autoLockStore().getState().unlock());
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'l' })));
    expect(autoLockStore().getState().isLocked).toBe(false);
  });

  it.each([
    { name: 'one remembered user: locks on the PIN', recent: 1, flag: false, locked: true, tiles: false },
    { name: 'several remembered users: opens on the tiles', recent: 2, flag: false, locked: true, tiles: true },
    { name: 'same page session: stays open', recent: 2, flag: true, locked: false, tiles: false },
  ])('a fresh load with a stored user, $name', ({ recent, flag, locked, tiles }) => {
    localStorage.setItem(STORAGE_KEYS.user, JSON.stringify({ id: 'u1', role: 'admin' }));
    localStorage.setItem(
      STORAGE_KEYS.recentUsers,
      JSON.stringify(Array.from({ length: recent }, (_, i) => ({ id: `u${i}`, username: `u${i}` }))),
    );
    if (flag) sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    const store = createAutoLockStore();
    lockOnFreshLoad(store);
    lockOnFreshLoad(store);
    expect(store.getState().isLocked).toBe(locked);
    expect(store.getState().forceAccountSelection).toBe(tiles);
  });

  it('a stored duration outside the choices reads 5; the state is shared with other tabs', () => {
    localStorage.setItem(AUTOLOCK_KEY, JSON.stringify({ state: { duration: 7, isLocked: false, lastActivity: 0 }, version: 0 }));
    const store = autoLockStore();
    expect(store.getState().duration).toBe(5);
    localStorage.setItem(AUTOLOCK_KEY, JSON.stringify({ state: { duration: 15, isLocked: true, lastActivity: 1 }, version: 0 }));
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: AUTOLOCK_KEY })));
    expect(store.getState()).toMatchObject({ duration: 15, isLocked: true });
    store.getState().unlock();
    expect(JSON.parse(localStorage.getItem(AUTOLOCK_KEY)!).state).toEqual({ duration: 15, isLocked: false, lastActivity: Date.now() });
  });
});

describe('formatLockoutRemaining', () => {
  it.each([
    [0, '1s'], [1, '1s'], [45_000, '45s'], [59_001, '1m'], [60_000, '1m'], [61_000, '2m'], [1_800_000, '30m'],
  ])('%i ms reads %s', (ms, text) => expect(formatLockoutRemaining(ms)).toBe(text));
});
