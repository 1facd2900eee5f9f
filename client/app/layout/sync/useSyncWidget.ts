// One mounted sync-status widget: it watches connectivity, the stored last-sync time, the
// running flag and the shared pending count; it runs manual syncs and, while mounted, the
// automatic sync of the active store's settings.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useDatabase } from '../../../components/database';
import { getToken } from '../../../lib/api/token';
import { useAuth } from '../../../lib/auth';
import { useCore, type CoreClient } from '../../../lib/core';
import { APP_EVENTS, onAppEvent } from '../../../lib/events/app-events';
import { queryKeys } from '../../../lib/query';
import { readKey, STORAGE_KEYS } from '../../../lib/storage/keys';
import { SYNC_ALREADY_IN_PROGRESS, syncRunner, useStore } from '../../../lib/store';
import { readSyncOutcome } from '../../../lib/sync/run';
import {
  autoSyncEnabled,
  autoSyncMinutes,
  changeCounts,
  clearRefusalMemory,
  displayStateOf,
  INSTANT_SYNC_DELAY_MS,
  isOverdue,
  PENDING_REFETCH_MS,
  refusalAdvice,
  shouldAnnounceRefusal,
  statusAfterOutcome,
  storeRefusalOf,
  switchActionLabel,
  SYNC_WATCH_MS,
  type DisplayState,
  type SyncStatus,
} from './sync-state';

const isOnline = () => globalThis.navigator?.onLine ?? true;

/** The shared count of queued rows that are not crash reports: every widget reads one cached query. */
export function usePendingSyncCount(): number {
  const core = useCore();
  const query = useQuery({
    ...queryKeys.sync.queueCount(),
    queryFn: () => core.call('getSyncQueueCount', []),
    refetchInterval: PENDING_REFETCH_MS,
    networkMode: 'always',
  });
  return typeof query.data === 'number' ? query.data : 0;
}

export interface SyncWidgetModel {
  state: DisplayState;
  status: SyncStatus;
  lastSync: string | null;
  errorMessage: string | null;
  isLinked: boolean;
  pendingCount: number;
  isOverdue: boolean;
  isSyncInProgress: boolean;
  isImpersonating: boolean;
  showAuthModal: boolean;
  setShowAuthModal(open: boolean): void;
  syncNow(): void;
}

export function useSyncWidget(): SyncWidgetModel {
  const core = useCore();
  const { isImpersonating, user } = useAuth();
  const { storeProfile, switchStore } = useStore();
  const { isReadOnlyTab } = useDatabase();
  const pendingCount = usePendingSyncCount();

  // A run that failed before this widget was mounted (or by another widget) still shows.
  const [mounted] = useState(() => {
    const outcome = readSyncOutcome();
    const initial: SyncStatus = isOnline() ? 'online' : 'offline';
    return { outcome, ...(statusAfterOutcome(outcome, initial) ?? { status: initial, errorMessage: null }) };
  });
  const [status, setStatus] = useState<SyncStatus>(mounted.status);
  const [lastSync, setLastSync] = useState<string | null>(() => readKey(STORAGE_KEYS.lastSyncTime));
  const [isSyncInProgress, setInProgress] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(mounted.errorMessage);
  const seenOutcomeAt = useRef<string | null>(mounted.outcome?.at ?? null);
  const [isLinked, setLinked] = useState(() => getToken() !== null);
  const [now, setNow] = useState(() => Date.now());
  const [showAuthModal, setShowAuthModal] = useState(false);
  const runningRef = useRef(false);
  const statusRef = useRef(status);
  statusRef.current = status;

  useEffect(() => {
    const onOnline = () => {
      setStatus('online');
      setLinked(getToken() !== null);
    };
    const onOffline = () => {
      setStatus('offline');
      setLinked(getToken() !== null);
    };
    globalThis.addEventListener?.('online', onOnline);
    globalThis.addEventListener?.('offline', onOffline);
    const relink = () => setLinked(getToken() !== null);
    const offSet = onAppEvent(APP_EVENTS.authTokenSet, relink);
    const offCleared = onAppEvent(APP_EVENTS.authTokenCleared, relink);
    const timer = setInterval(() => {
      const stored = readKey(STORAGE_KEYS.lastSyncTime);
      if (stored) setLastSync(stored);
      setInProgress(runningRef.current || syncRunner().isSyncRunning());
      setNow(Date.now());
      // Runs this widget did not start (another widget's automatic run, sign-in, settings).
      const outcome = readSyncOutcome();
      if (!runningRef.current && outcome && outcome.at !== seenOutcomeAt.current) {
        seenOutcomeAt.current = outcome.at;
        const next = statusAfterOutcome(outcome, statusRef.current);
        if (next) {
          setStatus(next.status);
          setErrorMessage(next.errorMessage);
        }
      }
    }, SYNC_WATCH_MS);
    return () => {
      globalThis.removeEventListener?.('online', onOnline);
      globalThis.removeEventListener?.('offline', onOffline);
      offSet();
      offCleared();
      clearInterval(timer);
    };
  }, []);

  const userBoundToStore = Boolean(user?.store_id);
  const contextRef = useRef({ isImpersonating, isReadOnlyTab, userBoundToStore, switchStore });
  contextRef.current = { isImpersonating, isReadOnlyTab, userBoundToStore, switchStore };

  const run = useCallback(async (manual: boolean) => {
    const { isImpersonating: impersonating, isReadOnlyTab: readOnly } = contextRef.current;
    if (impersonating) {
      if (manual) toast.info('Sync is disabled during an impersonated session.');
      return;
    }
    if (readOnly) {
      if (manual) toast.info('This tab is read-only. Switch to the tab where Tavimor is active to sync.');
      return;
    }
    if (runningRef.current) return;
    runningRef.current = true;
    const before = statusRef.current;
    setInProgress(true);
    setStatus('syncing');
    try {
      const result = await syncRunner().sync({ manual });
      // This run's outcome is handled here, with what only the run's answer carries.
      seenOutcomeAt.current = readSyncOutcome()?.at ?? seenOutcomeAt.current;
      if (result.success) {
        setStatus('online');
        setLastSync(new Date().toISOString());
        setErrorMessage(null);
        clearRefusalMemory();
        if (manual) toast.success('Sync completed successfully');
        return;
      }
      const message = result.error || 'Sync failed';
      if (message === SYNC_ALREADY_IN_PROGRESS) {
        // Another widget or flow is running: this widget's state stays as it was.
        setStatus(before);
        return;
      }
      setStatus('error');
      const refusal = storeRefusalOf(result.refusal);
      if (refusal) {
        const { advice, switchTo } = refusalAdvice(refusal, contextRef.current.userBoundToStore);
        if (shouldAnnounceRefusal(refusal.storeId, manual)) {
          toast.error(message, {
            description: advice,
            action: switchTo
              ? { label: switchActionLabel(switchTo), onClick: () => void contextRef.current.switchStore(switchTo.id).catch(() => undefined) }
              : undefined,
          });
        }
        setErrorMessage(`${message} ${advice}`);
      } else {
        setErrorMessage(message);
        // A click on the widget says why the sync failed.
        if (manual) toast.error(message);
      }
      if (message.includes('Unauthenticated') || message.includes('401')) setShowAuthModal(true);
    } catch (error) {
      console.error('Sync failed:', error);
      const text = error instanceof Error ? error.message : String(error);
      setStatus('error');
      const shown = text.includes('Unauthenticated') ? 'Cloud Account Unauthenticated. Please re-link in settings.' : 'Sync failed. Check your connection.';
      setErrorMessage(shown);
      if (manual) toast.error(shown);
      if (text.includes('Unauthenticated') || text.includes('401')) setShowAuthModal(true);
    } finally {
      runningRef.current = false;
      setInProgress(syncRunner().isSyncRunning());
    }
  }, []);

  useAutoSync(core, storeProfile, isLinked, isImpersonating, isReadOnlyTab, run);

  const state = displayStateOf({ isImpersonating, isSyncInProgress, status, pendingCount, isLinked });
  return {
    state,
    status,
    lastSync,
    errorMessage,
    isLinked,
    pendingCount,
    isOverdue: isOverdue(lastSync, now),
    isSyncInProgress,
    isImpersonating,
    showAuthModal,
    setShowAuthModal,
    syncNow: () => void run(true),
  };
}

function useAutoSync(
  core: CoreClient,
  storeProfile: Record<string, unknown> | null,
  isLinked: boolean,
  isImpersonating: boolean,
  isReadOnlyTab: boolean,
  run: (manual: boolean) => Promise<void>,
): void {
  const enabled = autoSyncEnabled(storeProfile?.auto_sync_enabled);
  const minutes = autoSyncMinutes(storeProfile?.auto_sync_interval);
  useEffect(() => {
    if (!enabled || !isLinked || isImpersonating || isReadOnlyTab) return;
    const canRun = () => isOnline() && !syncRunner().isSyncRunning();
    if (minutes === 0) {
      let timer: ReturnType<typeof setTimeout> | null = null;
      let alive = true;
      const unsubscribe = core.addSyncQueueChangeListener((tables) => {
        // Bookkeeping tables ("_sync_queue" and the like) say how a change was recorded, not that one was made.
        const changed = tables.filter((table) => !table.startsWith('_'));
        void changeCounts(changed, () => core.call('hasPendingNonCrashFeedback', [])).then((counts) => {
          if (!counts || !alive) return;
          if (timer) clearTimeout(timer);
          timer = setTimeout(() => {
            timer = null;
            if (!canRun()) return;
            console.log('Auto-sync triggered (instant, on change)');
            void run(false);
          }, INSTANT_SYNC_DELAY_MS);
        });
      });
      return () => {
        alive = false;
        unsubscribe();
        if (timer) clearTimeout(timer);
      };
    }
    const timer = setInterval(() => {
      if (!canRun()) return;
      console.log(`Auto-sync triggered (${minutes} min interval)`);
      void run(false);
    }, minutes * 60_000);
    return () => clearInterval(timer);
  }, [core, enabled, minutes, isLinked, isImpersonating, isReadOnlyTab, run]);
}
