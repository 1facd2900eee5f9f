// The provider's sign-in for flow tests over a real core and the local cloud: the real
// cloud client and bcrypt, no waiting, and the page-side effects left out or recorded.
import { apiClient } from '../../api/client';
import { getToken, setToken } from '../../api/token';
import type { CoreClient } from '../../core';
import type { SyncResult } from '../../store/sync';
import { createLogin, type LoginDeps } from '../login';
import { hashPin, pinMatches } from '../pin';

const synced: SyncResult = { success: true, pushed: 0, pulled: 0, error: null, refusal: null };

export interface TestLoginOptions {
  /** Whether the cloud is reachable; offline, its password check is refused. */
  online?: boolean;
  /** The sync run the sign-in falls back to; by default one that succeeds at once. */
  sync?: () => Promise<SyncResult>;
  establishSession?: LoginDeps['establishSession'];
}

export function createTestLogin(core: CoreClient, { online = true, sync = async () => synced, establishSession = () => undefined }: TestLoginOptions = {}) {
  return createLogin({
    core,
    cloudLogin: (email, password) => (online ? apiClient.login(email, password) : Promise.reject(new Error('offline'))),
    getToken,
    setToken,
    sync: { sync, isSyncRunning: () => false, checkSyncHealth: async () => undefined },
    isOnline: () => online,
    now: () => Date.now(),
    sleep: async () => undefined,
    pinMatches,
    hashPin,
    defaultAdminPin: '2580',
    resetQueries: async () => undefined,
    clearLocalDrafts: async () => undefined,
    previousUserId: () => null,
    establishSession,
  });
}
