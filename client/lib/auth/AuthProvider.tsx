// Who is signed in on this till, their permission keys as the core computed them, and the
// sign-in, sign-out and PIN operations every screen reads through `useAuth`.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { apiClient } from '../api/client';
import { mirrorAuthToken } from '../api/host-commands';
import { getToken, setToken } from '../api/token';
import { DEFAULT_ADMIN_PIN } from '../constants/app';
import { useCore } from '../core';
import type { PermissionGroupAnswer } from '../core/operations';
import { setCrashUser } from '../crash/scope';
import { APP_EVENTS, onAppEvent } from '../events/app-events';
import { getQueryScope, setQueryScope } from '../query';
import { clearStoredUser, readKey, removeKey, setStoredActiveStoreId, setStoredUser, STORAGE_KEYS, type StoredUser } from '../storage/keys';
import { installedSyncRunner, type SyncRunner } from '../store/sync';
import { AuthContext, type AuthContextValue, type ChangePinResult } from './auth-context';
import { autoLockStore } from './autolock';
import { installCloudCheckedSignIn } from './cloud-checked';
import { useCloudLink } from './cloud-link';
import { clearLocalDrafts } from './drafts';
import { createLogin, type LoginDeps } from './login';
import { hashPin, pinMatches } from './pin-client';
import { needsPinRehash } from './pin';
import { holds } from './permissions';
import { clearSessionFlag, readStoredUser, rememberRecentUser, setSessionFlag } from './session';

/** What the provider talks to besides the core; tests replace the cloud, the network and the clock. */
export interface AuthServices {
  cloudLogin: LoginDeps['cloudLogin'];
  sync: SyncRunner;
  isOnline(): boolean;
  now(): number;
  sleep(ms: number): Promise<void>;
}

const defaultServices = (): AuthServices => ({
  cloudLogin: (email, password) => apiClient.login(email, password),
  sync: installedSyncRunner,
  isOnline: () => globalThis.navigator?.onLine ?? true,
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

const LATER_PARTS = 'This way of signing in is not available in this version.';

function readImpersonatedUser(): StoredUser | null {
  const text = readKey(STORAGE_KEYS.impersonatedUser);
  if (text === null) return null;
  try {
    const parsed = JSON.parse(text) as StoredUser;
    if (parsed && typeof parsed.id === 'string') return parsed;
  } catch {
    // Falls through.
  }
  console.warn('Failed to parse saved impersonated user, clearing corrupted session');
  removeKey(STORAGE_KEYS.impersonatedUser);
  return null;
}

export function AuthProvider({ children, services }: { children: ReactNode; services?: Partial<AuthServices> }) {
  const core = useCore();
  const queryClient = useQueryClient();
  const [user, setUser] = useState<StoredUser | null>(null);
  const [isHydrated, setHydrated] = useState(false);
  const [isImpersonating, setImpersonating] = useState(false);
  const [isCloudLinked, setCloudLinked] = useState(false);
  const [group, setGroup] = useState<PermissionGroupAnswer | null>(null);
  const [held, setHeld] = useState<AuthContextValue['held']>(null);
  const [groupVersion, setGroupVersion] = useState(0);
  const userRef = useRef<StoredUser | null>(null);
  userRef.current = user;
  const servicesRef = useRef<AuthServices>({ ...defaultServices(), ...services });
  servicesRef.current = { ...defaultServices(), ...services };

  // Start: the impersonated user, else the remembered one; the session flag decides the lock.
  useEffect(() => {
    const impersonated = readImpersonatedUser();
    const start = impersonated ?? readStoredUser();
    setImpersonating(impersonated !== null);
    setUser(start);
    if (start) void core.call('setCurrentUser', [start]).catch(() => undefined);
    const token = getToken();
    setCloudLinked(token !== null);
    if (token) void mirrorAuthToken(token);
    setHydrated(true);
    const offSet = onAppEvent(APP_EVENTS.authTokenSet, () => setCloudLinked(true));
    const offCleared = onAppEvent(APP_EVENTS.authTokenCleared, () => setCloudLinked(false));
    const offSync = onAppEvent(APP_EVENTS.syncCompleted, () => setGroupVersion((n) => n + 1));
    return () => {
      offSet();
      offCleared();
      offSync();
    };
  }, [core]);

  const userId = user?.id ?? null;
  const userRole = user?.role ?? null;

  // The group is dropped the moment the user changes; until the new answer is in, nothing is held.
  useEffect(() => {
    setGroup(null);
    setHeld(null);
    if (!userId) return;
    const subject = { id: userId, role: userRole };
    let current = true;
    void (async () => {
      try {
        const early = await core.call('getHeldPermissions', [subject, null, false]);
        if (current) setHeld({ ...early, userId, settled: early.everyKey });
      } catch {
        // Stays closed.
      }
      try {
        await core.call('ensurePermissionGroupsSeeded', []);
      } catch {
        // A tab that cannot write seeds nothing; the groups another tab seeded still count.
      }
    })().then(() => setGroupVersion((n) => n + 1));
    return () => {
      current = false;
    };
  }, [core, userId, userRole]);

  useEffect(() => {
    if (!userId || groupVersion === 0) return;
    const subject = { id: userId, role: userRole };
    let current = true;
    void (async () => {
      try {
        const loaded = await core.call('getUserPermissionGroup', [userId]);
        const answer = await core.call('getHeldPermissions', [subject, loaded, true]);
        if (!current) return;
        setGroup(loaded);
        setHeld({ ...answer, userId, settled: true });
      } catch (error) {
        console.error('Failed to load the permission group', error);
        // What the role gives is all there will be: the guards may decide on it.
        if (current) setHeld((held) => (held && held.userId === userId ? { ...held, settled: true } : held));
      }
    })();
    return () => {
      current = false;
    };
  }, [core, userId, userRole, groupVersion]);

  const resetQueries = useCallback(async () => {
    await queryClient.cancelQueries();
    queryClient.clear();
  }, [queryClient]);

  const establishSession = useCallback(
    async (next: StoredUser) => {
      setUser(next);
      userRef.current = next;
      // Not awaited before the unlock: the core takes it ahead of every read the unlocked page
      // sends, and its failure never stopped a sign-in.
      const currentUserSet = core.call('setCurrentUser', [next]).catch(() => undefined);
      setCrashUser({ id: next.id, username: next.username, role: next.role });
      setQueryScope({ ...getQueryScope(), userId: next.id });
      setStoredUser(next);
      if (next.store_id) setStoredActiveStoreId(next.store_id);
      setSessionFlag();
      autoLockStore().getState().unlock();
      removeKey(STORAGE_KEYS.impersonatedUser);
      setImpersonating(false);
      rememberRecentUser(next);
      await currentUserSet;
    },
    [core],
  );

  const login = useMemo(
    () =>
      createLogin({
        core,
        cloudLogin: (email, password) => servicesRef.current.cloudLogin(email, password),
        getToken,
        setToken,
        sync: {
          sync: (options) => servicesRef.current.sync.sync(options),
          isSyncRunning: () => servicesRef.current.sync.isSyncRunning(),
          checkSyncHealth: () => servicesRef.current.sync.checkSyncHealth(),
        },
        isOnline: () => servicesRef.current.isOnline(),
        now: () => servicesRef.current.now(),
        sleep: (ms) => servicesRef.current.sleep(ms),
        pinMatches,
        hashPin,
        defaultAdminPin: DEFAULT_ADMIN_PIN,
        resetQueries,
        clearLocalDrafts,
        previousUserId: () => userRef.current?.id ?? null,
        establishSession,
      }),
    [core, resetQueries, establishSession],
  );

  // The PIN-less sign-in goes to its one caller only; the context gets the plain function.
  useEffect(() => {
    installCloudCheckedSignIn({ core, signIn: login.signInCloudChecked });
    return () => installCloudCheckedSignIn(null);
  }, [core, login]);
  const loginWithPin = useCallback((identifier: string, pin?: string) => login(identifier, pin), [login]);

  const { linkCloudAccount, linkWithRelinkCode } = useCloudLink({
    user,
    setUser: (next) => {
      setUser(next);
      userRef.current = next;
    },
    setIsCloudLinked: setCloudLinked,
    setIsImpersonating: setImpersonating,
  });

  const logout = useCallback(async () => {
    const current = userRef.current;
    if (current) await core.call('logAction', ['LOGOUT', 'users', current.id, { username: current.username }]).catch(() => undefined);
    setUser(null);
    userRef.current = null;
    await core.call('setCurrentUser', [null]).catch(() => undefined);
    setCrashUser(null);
    setQueryScope({ ...getQueryScope(), userId: null });
    clearStoredUser();
    clearSessionFlag();
    await clearLocalDrafts({ preserveStoreAudit: true });
    removeKey(STORAGE_KEYS.impersonatedUser);
    setImpersonating(false);
    await resetQueries();
  }, [core, resetQueries]);

  // The stored PIN of the signed-in user, re-hashed on the way when it is a legacy plain one.
  const checkOwnPin = useCallback(
    async (id: string, pin: string, stored: string | null) => {
      const matches = await pinMatches(pin, stored);
      if (matches && needsPinRehash(stored)) {
        void hashPin(pin)
          .then((hash) => core.call('migrateLegacyPinToHash', [id, hash]))
          .catch(() => undefined);
      }
      return matches;
    },
    [core],
  );

  const verifyPin = useCallback(
    async (pin: string) => {
      const current = userRef.current;
      if (!current) return false;
      const stored = await core.call('getUserPin', [current.id]);
      return checkOwnPin(current.id, pin, stored);
    },
    [core, checkOwnPin],
  );

  const changePin = useCallback(
    async (currentPin: string, newPin: string): Promise<ChangePinResult> => {
      const current = userRef.current;
      if (!current) return { success: false, message: 'Not authenticated' };
      try {
        const stored = await core.call('getUserPin', [current.id]);
        if (!stored) return { success: false, message: 'User not found' };
        if (!(await pinMatches(currentPin, stored))) return { success: false, message: 'Current PIN is incorrect' };
        await core.call('updateUserPin', [current.id, await hashPin(newPin)]);
        await core.call('logAction', ['PIN_CHANGED', 'users', current.id, { username: current.username }]).catch(() => undefined);
        return { success: true, message: 'PIN updated successfully' };
      } catch (error) {
        console.error('Failed to update PIN', error);
        return { success: false, message: 'Database error' };
      }
    },
    [core],
  );

  const value = useMemo<AuthContextValue>(() => {
    const shown = isHydrated ? user : null;
    const can = (key: string) => holds(held, shown?.id, key);
    return {
      user: shown,
      isHydrated,
      login: loginWithPin,
      loginFromHandoff: async () => {
        throw new Error(LATER_PARTS);
      },
      logout,
      isAuthenticated: shown !== null,
      isAdmin: can('manage_staff'),
      canManageStockBatch: can('manage_products'),
      canProcessSales: can('process_sales'),
      canViewAllActivity: can('view_activity_log'),
      permissionGroup: group && shown && group.userId === shown.id ? group : null,
      changePin,
      verifyPin,
      linkCloudAccount,
      linkWithRelinkCode,
      isCloudLinked: isHydrated && isCloudLinked,
      isImpersonating: isHydrated && isImpersonating,
      isInspecting: false,
      held,
    };
  }, [isHydrated, user, held, group, loginWithPin, logout, changePin, verifyPin, linkCloudAccount, linkWithRelinkCode, isCloudLinked, isImpersonating]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

