// Which store the till works for: the active store id, its profile row (which also carries
// its settings), the store words, the colour theme, switching between stores, and a sync when
// the page opens and whenever the browser comes back online.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { apiClient } from '../api/client';
import { getDeviceId, getDeviceLabel } from '../api/device';
import { writeWidgetSnapshot } from '../api/host-commands';
import { getToken } from '../api/token';
import type { WidgetSnapshot } from '../api/types';
import { useAuth } from '../auth/auth-context';
import { clearLocalDrafts } from '../auth/drafts';
import { useCore } from '../core';
import { isOstra } from '../core/mode';
import type { Row } from '../core/operations';
import { setCrashTag } from '../crash/scope';
import { APP_EVENTS, onAppEvent } from '../events/app-events';
import { setActiveCurrency } from '../format/currency';
import { getQueryScope, setQueryScope, tableQuery } from '../query';
import { getStoredActiveStoreId, setStoredActiveStoreId } from '../storage/keys';
import { StoreContext, type StoreContextValue } from './store-context';
import { installedSyncRunner, type SyncRunner } from './sync';
import { applyThemeClass, isInAppPath, terminology } from './terminology';
import { linkedWidgetSnapshot, unlinkedWidgetSnapshot } from './widget';

export interface StoreServices {
  sync: SyncRunner;
  isOnline(): boolean;
  getToken(): string | null;
  isDesktop(): boolean;
  fetchWidgetSnapshot(): Promise<WidgetSnapshot>;
  writeWidgetSnapshot(json: string): Promise<unknown> | void;
  now(): number;
}

const defaultServices = (): StoreServices => ({
  sync: installedSyncRunner,
  isOnline: () => globalThis.navigator?.onLine ?? true,
  getToken,
  isDesktop: isOstra,
  fetchWidgetSnapshot: () => apiClient.getWidgetSnapshot(),
  writeWidgetSnapshot,
  now: () => Date.now(),
});

const SWITCH_CANCEL_LIMIT_MS = 5_000;

export function StoreProvider({ children, services }: { children: ReactNode; services?: Partial<StoreServices> }) {
  const core = useCore();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const { user, isHydrated, isCloudLinked } = useAuth();
  const servicesRef = useRef<StoreServices>({ ...defaultServices(), ...services });
  servicesRef.current = { ...defaultServices(), ...services };

  // The device's stored store id is read once, when the provider starts.
  const [storedStoreId, setStoredStoreId] = useState<string | null>(() => getStoredActiveStoreId());
  const [isSwitchingStore, setSwitching] = useState(false);
  const fixedStoreId = user?.store_id ?? null;
  const activeStoreId = fixedStoreId ?? storedStoreId;

  useEffect(() => {
    if (!isHydrated) return;
    setQueryScope({ ...getQueryScope(), storeId: activeStoreId });
    void core.call('setActiveStoreId', [activeStoreId]).catch(() => undefined);
  }, [core, isHydrated, activeStoreId]);

  const profileQuery = useQuery({
    ...tableQuery(['storeProfile', activeStoreId, fixedStoreId !== null], ['stores']),
    enabled: isHydrated,
    // While the first-store fall-back re-keys the query, the same store's row stays shown.
    placeholderData: (previous) => (previous && previous.id === activeStoreId ? previous : undefined),
    queryFn: async (): Promise<Row | null> => {
      if (activeStoreId) {
        const row = await core.call('getStoreById', [activeStoreId]);
        // A user tied to a store whose row is missing gets no profile rather than another store's.
        if (row || fixedStoreId) return row ?? null;
      }
      return (await core.call('getFirstStore', [])) ?? null;
    },
  });
  const storeProfile = profileQuery.data ?? null;
  const refetch = profileQuery.refetch;

  const storesQuery = useQuery({
    ...tableQuery(['availableStores', user?.id ?? null, fixedStoreId], ['stores']),
    enabled: isHydrated && user !== null && fixedStoreId === null,
    queryFn: () => core.call('getAllStores', []),
  });
  const availableStores = useMemo(
    () => (user && !fixedStoreId ? (storesQuery.data ?? []) : []),
    [user, fixedStoreId, storesQuery.data],
  );

  // The first-store fall-back becomes the active store of a user without a fixed one.
  useEffect(() => {
    const profileId = typeof storeProfile?.id === 'string' ? storeProfile.id : null;
    if (!profileId || fixedStoreId || profileId === activeStoreId) return;
    setStoredStoreId(profileId);
    setStoredActiveStoreId(profileId);
  }, [storeProfile, fixedStoreId, activeStoreId]);

  useEffect(() => {
    setActiveCurrency(typeof storeProfile?.currency === 'string' ? storeProfile.currency : null);
    setCrashTag('store_id', typeof storeProfile?.id === 'string' ? storeProfile.id : null);
    setCrashTag('store_type', typeof storeProfile?.store_type === 'string' ? storeProfile.store_type : null);
  }, [storeProfile]);

  useEffect(() => {
    setCrashTag('device_id', getDeviceId());
    setCrashTag('device_name', getDeviceLabel());
  }, []);

  const storeType = typeof storeProfile?.store_type === 'string' && storeProfile.store_type ? storeProfile.store_type : 'pharmacy';
  const theme = typeof storeProfile?.theme === 'string' && storeProfile.theme ? storeProfile.theme : 'default';

  useEffect(() => {
    applyThemeClass(globalThis.document?.documentElement, theme);
  }, [theme]);

  // A sync when the page opens and whenever the browser comes back online.
  useEffect(() => {
    const run = async () => {
      const { isOnline, getToken: token, sync } = servicesRef.current;
      if (!isOnline() || !token()) return;
      console.log('[StoreContext] Network online or app mounted: triggering sync');
      try {
        const result = await sync.sync();
        if (!result.success) throw new Error(result.error ?? 'Sync failed.');
        console.log('[StoreContext] Sync successful, refetching local store profile');
        await refetch();
        void sync.checkSyncHealth().catch(() => undefined);
      } catch (error) {
        console.error('[StoreContext] Auto-sync failed', error);
      }
    };
    void run();
    const onOnline = () => void run();
    globalThis.addEventListener?.('online', onOnline);
    const offSync = onAppEvent(APP_EVENTS.syncCompleted, () => {
      console.log('[StoreContext] Received sync completed event, refetching local store profile');
      void refetch();
    });
    return () => {
      globalThis.removeEventListener?.('online', onOnline);
      offSync();
    };
  }, [refetch]);

  // The home-screen widget, in the desktop shell only.
  useEffect(() => {
    const { isDesktop, fetchWidgetSnapshot, now } = servicesRef.current;
    if (!isDesktop()) return;
    if (!isCloudLinked) {
      void servicesRef.current.writeWidgetSnapshot(unlinkedWidgetSnapshot(now()));
      return;
    }
    let current = true;
    fetchWidgetSnapshot().then(
      (answer) => {
        if (current) void servicesRef.current.writeWidgetSnapshot(linkedWidgetSnapshot(answer, servicesRef.current.now()));
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [isCloudLinked]);

  useEffect(() => {
    const onDeepLink = (event: Event) => {
      const path = (event as CustomEvent<unknown>).detail;
      if (isInAppPath(path)) navigate(path);
    };
    globalThis.addEventListener?.('widget-deeplink', onDeepLink);
    return () => globalThis.removeEventListener?.('widget-deeplink', onDeepLink);
  }, [navigate]);

  const updateStoreProfile = useCallback(
    async (changes: Row) => {
      const id = typeof storeProfile?.id === 'string' ? storeProfile.id : null;
      if (!id) {
        console.warn('[StoreContext] updateStoreProfile called with no storeProfile loaded - write skipped:', changes);
        return;
      }
      await core.call('update', ['stores', id, changes]);
      await refetch();
    },
    [core, storeProfile, refetch],
  );

  const setTheme = useCallback(
    async (next: string) => {
      try {
        await updateStoreProfile({ theme: next });
      } catch (error) {
        console.error('[StoreContext] Failed to persist theme change:', error);
        toast.error("Couldn't save your theme choice — it may not stick after reload.");
      }
    },
    [updateStoreProfile],
  );

  const switchStore = useCallback(
    async (storeId: string) => {
      // Only a store this user may see; anything else would hand them another store's data.
      if (!availableStores.some((store) => store.id === storeId)) throw new Error('That store is not available to you.');
      setStoredStoreId(storeId);
      setStoredActiveStoreId(storeId);
      setSwitching(true);
      try {
        setQueryScope({ ...getQueryScope(), storeId });
        await core.call('setActiveStoreId', [storeId]);
        await Promise.race([
          queryClient.cancelQueries(),
          new Promise((resolve) => setTimeout(resolve, SWITCH_CANCEL_LIMIT_MS)),
        ]);
        queryClient.clear();
        await clearLocalDrafts({ preserveStoreAudit: true, preserveStoreAdjustment: true });
      } finally {
        setSwitching(false);
      }
      if (servicesRef.current.isOnline()) void servicesRef.current.sync.sync().catch(() => undefined);
    },
    [availableStores, core, queryClient],
  );

  const value = useMemo<StoreContextValue>(
    () => ({
      storeProfile,
      loading: !isHydrated || profileQuery.isLoading,
      storeType,
      theme,
      isInitialized: Number(storeProfile?.is_initialized) === 1,
      vatPercentage: typeof storeProfile?.vat_percentage === 'number' ? storeProfile.vat_percentage : 0,
      updateStoreProfile,
      setTheme,
      t: (term: string) => terminology(storeType, term),
      activeStoreId,
      availableStores,
      switchStore,
      isSwitchingStore,
      refetch,
    }),
    [storeProfile, isHydrated, profileQuery.isLoading, storeType, theme, updateStoreProfile, setTheme, activeStoreId, availableStores, switchStore, isSwitchingStore, refetch],
  );

  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}
