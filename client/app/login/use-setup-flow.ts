// The set-up flows wired to this page: the cloud client, the core, the sync seam, toasts,
// the query string as the wizard's step, and the switch question as a promise the dialog settles.
import { useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { apiClient } from '../../lib/api/client';
import { clearToken, getToken, setToken } from '../../lib/api/token';
import type { CloudStore } from '../../lib/api/types';
import { useAuth } from '../../lib/auth/auth-context';
import { loginAfterCloudCheck } from '../../lib/auth/cloud-checked';
import { createCloudLink } from '../../lib/auth/cloud-link';
import { hashPin } from '../../lib/auth/pin-client';
import { markRestoredForCloudLinkNotice } from '../../lib/auth/post-restore';
import { createSetupFlow, SYNC_STATUS, type SetupStep, type SwitchQuestion } from '../../lib/auth/setup-flow';
import { useCore } from '../../lib/core';
import { setStoredActiveStoreId } from '../../lib/storage/keys';
import { syncRunner } from '../../lib/store/sync';

export const BACKUP_UNAVAILABLE = 'Restoring a backup file is not available in this version.';

export interface PendingSwitch {
  question: SwitchQuestion;
  answer(wipe: boolean): void;
}

export function setupSearch(step: SetupStep): string {
  return step === 'welcome' ? '?tab=setup' : `?tab=setup&step=${step}`;
}

export function useSetupFlow({ refreshDeviceStatus }: { refreshDeviceStatus(): Promise<void> }) {
  const core = useCore();
  const auth = useAuth();
  const navigate = useNavigate();
  const [, setSearchParams] = useSearchParams();
  const [progress, setProgress] = useState({ status: SYNC_STATUS.initial as string, percent: 0 });
  const [cloudStores, setCloudStores] = useState<CloudStore[]>([]);
  const [selectedStoreId, setSelectedStoreId] = useState('');
  const [localMasterStores, setLocalMasterStores] = useState<Array<{ id: string; name: string | null }> | null>(null);
  const [pendingSwitch, setPendingSwitch] = useState<PendingSwitch | null>(null);
  const latest = useRef({ auth, navigate, setSearchParams, refreshDeviceStatus });
  latest.current = { auth, navigate, setSearchParams, refreshDeviceStatus };

  const flow = useMemo(() => {
    const link = createCloudLink({
      cloudLogin: (email, password) => apiClient.login(email, password),
      consumeRelinkCode: (code) => apiClient.consumeRelinkCode(code),
      setToken,
      currentUser: () => latest.current.auth.user,
      // Set-up refuses a different e-mail, so the signed-in user's stays as it is.
      setUser: () => undefined,
      setIsCloudLinked: () => undefined,
      setIsImpersonating: () => undefined,
    });
    return createSetupFlow({
      core,
      cloud: apiClient,
      sync: (options) => syncRunner().sync(options),
      getToken,
      setToken,
      clearToken,
      isOnline: () => globalThis.navigator?.onLine ?? true,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      hashPin,
      login: (identifier, pin) => latest.current.auth.login(identifier, pin),
      logout: () => latest.current.auth.logout(),
      loginAfterCloudCheck,
      linkCloudAccount: link.linkCloudAccount,
      refreshDeviceStatus: () => latest.current.refreshDeviceStatus(),
      setActiveStore: async (storeId) => {
        setStoredActiveStoreId(storeId);
        await core.call('setActiveStoreId', [storeId]);
      },
      restoreDatabase: async () => {
        throw new Error(BACKUP_UNAVAILABLE);
      },
      markRestored: markRestoredForCloudLinkNotice,
      reload: (to) => window.location.assign(to),
      screen: {
        setStep: (step) => latest.current.setSearchParams(new URLSearchParams(setupSearch(step))),
        setProgress: (status, percent) => setProgress((current) => ({ status, percent: percent ?? current.percent })),
        offerStores: (stores, selectedId) => {
          setCloudStores(stores);
          setSelectedStoreId(selectedId);
        },
        startLocalMaster: (stores) => setLocalMasterStores(stores),
        navigate: (to) => latest.current.navigate(to, { replace: true }),
        askSwitch: (question) =>
          new Promise<boolean>((resolve) =>
            setPendingSwitch({
              question,
              answer: (wipe) => {
                setPendingSwitch(null);
                resolve(wipe);
              },
            }),
          ),
        toast: {
          success: (message) => void toast.success(message),
          error: (message) => void toast.error(message),
          warning: (message) => void toast.warning(message),
          message: (message) => void toast(message),
        },
      },
    });
  }, [core]);

  return {
    flow,
    progress,
    cloudStores,
    selectedStoreId,
    setSelectedStoreId,
    localMasterStores,
    pendingSwitch,
  };
}
