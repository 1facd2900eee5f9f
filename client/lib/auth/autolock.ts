// The till's auto-lock: a small state store persisted in local storage (duration, locked,
// last activity), shared by every tab through the storage event, and the hooks the layout
// mounts to lock after inactivity, on Ctrl/⌘+L and on a fresh page load.
import { useEffect, useSyncExternalStore } from 'react';
import { useCore } from '../core';
import { readKey, writeJson } from '../storage/keys';
import { hasSessionFlag, readRecentUsers, readStoredUser } from './session';

export const AUTOLOCK_KEY = 'tavim_autolock';
export const AUTO_LOCK_CHOICES = [0, 1, 5, 15, 30] as const;
export const DEFAULT_AUTO_LOCK_MINUTES = 5;
export const AUTO_LOCK_CHECK_MS = 10_000;
const ACTIVITY_STEP_MS = 5_000;

export interface AutoLockState {
  /** Minutes; 0 means off. */
  duration: number;
  isLocked: boolean;
  lastActivity: number;
  /** In memory only: the lock screen opens on the account tiles. */
  forceAccountSelection: boolean;
}

export interface AutoLockActions {
  setDuration(minutes: number): void;
  lock(): void;
  lockForSwitch(): void;
  unlock(): void;
  updateActivity(): void;
}

export type AutoLockStore = AutoLockState & AutoLockActions;

/** A duration that is not one of the offered choices reads as the default. */
export function validDuration(minutes: unknown): number {
  return typeof minutes === 'number' && (AUTO_LOCK_CHOICES as readonly number[]).includes(minutes) ? minutes : DEFAULT_AUTO_LOCK_MINUTES;
}

type Persisted = Pick<AutoLockState, 'duration' | 'isLocked' | 'lastActivity'>;

function readPersisted(): Partial<Persisted> {
  const text = readKey(AUTOLOCK_KEY);
  if (text === null) return {};
  try {
    const parsed = JSON.parse(text) as { state?: Partial<Persisted> };
    return parsed && typeof parsed.state === 'object' && parsed.state !== null ? parsed.state : {};
  } catch {
    return {};
  }
}

export function createAutoLockStore(now: () => number = Date.now) {
  const listeners = new Set<() => void>();
  let state: AutoLockState;

  function hydrate(): AutoLockState {
    const stored = readPersisted();
    return {
      duration: stored.duration === undefined ? DEFAULT_AUTO_LOCK_MINUTES : validDuration(stored.duration),
      isLocked: stored.isLocked === true,
      lastActivity: typeof stored.lastActivity === 'number' ? stored.lastActivity : now(),
      forceAccountSelection: state?.forceAccountSelection ?? false,
    };
  }

  function set(changes: Partial<AutoLockState>) {
    state = { ...state, ...changes };
    snapshot = { ...state, ...actions };
    writeJson(AUTOLOCK_KEY, { state: { duration: state.duration, isLocked: state.isLocked, lastActivity: state.lastActivity }, version: 0 });
    for (const listener of [...listeners]) listener();
  }

  const actions: AutoLockActions = {
    setDuration: (minutes) => set({ duration: validDuration(minutes) }),
    lock: () => set({ isLocked: true }),
    lockForSwitch: () => set({ isLocked: true, forceAccountSelection: true }),
    unlock: () => set({ isLocked: false, forceAccountSelection: false, lastActivity: now() }),
    updateActivity: () => {
      const current = now();
      if (current - state.lastActivity >= ACTIVITY_STEP_MS) set({ lastActivity: current });
    },
  };

  state = hydrate();
  let snapshot: AutoLockStore = { ...state, ...actions };

  return {
    getState: (): AutoLockStore => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** Re-reads what another tab persisted. */
    rehydrate() {
      state = hydrate();
      snapshot = { ...state, ...actions };
      for (const listener of [...listeners]) listener();
    },
  };
}

export type AutoLockStoreApi = ReturnType<typeof createAutoLockStore>;

let shared: AutoLockStoreApi | null = null;

/** The page's one auto-lock store; a lock or unlock in another tab applies here too. */
export function autoLockStore(): AutoLockStoreApi {
  if (!shared) {
    const store = createAutoLockStore();
    shared = store;
    globalThis.addEventListener?.('storage', (event: StorageEvent) => {
      if (event.key === AUTOLOCK_KEY) store.rehydrate();
    });
  }
  return shared;
}

/** Replaces the page's store (tests start each case from what storage holds). */
export function resetAutoLockStoreForTests(store: AutoLockStoreApi | null = null): void {
  shared = store;
}

export function useAutoLockStore(): AutoLockStore;
export function useAutoLockStore<T>(select: (store: AutoLockStore) => T): T;
export function useAutoLockStore<T>(select?: (store: AutoLockStore) => T): T | AutoLockStore {
  const store = autoLockStore();
  const value = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  return select ? select(value) : value;
}

const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'touchstart', 'scroll'] as const;

/** Locks after `duration` minutes without input, checked every 10 seconds. */
export function useAutoLockTimer(): void {
  const duration = useAutoLockStore((s) => s.duration);
  useEffect(() => {
    if (duration <= 0) return;
    const store = autoLockStore();
    const onActivity = () => store.getState().updateActivity();
    for (const name of ACTIVITY_EVENTS) globalThis.addEventListener?.(name, onActivity, { passive: true });
    const timer = setInterval(() => {
      const { isLocked, duration: minutes, lastActivity, lock } = store.getState();
      if (!isLocked && minutes > 0 && Date.now() - lastActivity > minutes * 60_000) lock();
    }, AUTO_LOCK_CHECK_MS);
    return () => {
      for (const name of ACTIVITY_EVENTS) globalThis.removeEventListener?.(name, onActivity);
      clearInterval(timer);
    };
  }, [duration]);
}

/** Ctrl+L or ⌘+L locks the till at once. */
export function useLockShortcut(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'l') {
        event.preventDefault();
        event.stopPropagation();
        autoLockStore().getState().lock();
      }
    };
    globalThis.addEventListener?.('keydown', onKey);
    return () => globalThis.removeEventListener?.('keydown', onKey);
  }, []);
}

let freshLoadHandled = false;

/** Every page load locks a remembered user: on the tiles when several users are remembered. */
export function lockOnFreshLoad(store: AutoLockStoreApi = autoLockStore()): void {
  if (freshLoadHandled) return;
  freshLoadHandled = true;
  if (!readStoredUser() || hasSessionFlag()) return;
  if (readRecentUsers().length > 1) store.getState().lockForSwitch();
  else store.getState().lock();
}

export function resetFreshLoadForTests(): void {
  freshLoadHandled = false;
}

export function useLockOnFreshLoad(): void {
  useEffect(() => lockOnFreshLoad(), []);
}

/** The signed-in account's own auto-lock duration becomes the till's. */
export function useSyncAutoLockDurationWithAccount(userId: string | null | undefined): void {
  const core = useCore();
  useEffect(() => {
    if (!userId) return;
    let current = true;
    core.call('getUserAutoLockDuration', [userId]).then(
      (minutes) => {
        if (current && minutes !== null && minutes !== undefined) autoLockStore().getState().setDuration(minutes);
      },
      (error: unknown) => console.error('Failed to load account auto-lock duration', error),
    );
    return () => {
      current = false;
    };
  }, [core, userId]);
}
