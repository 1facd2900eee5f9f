// The seam between identity, the store provider and the sync engine. The page installs the
// engine at start; until then (and on check pages without one) a run answers the sync result
// with a finished sentence instead of syncing.

/** The cloud no longer lets this device sync its store, and where the user may go instead. */
export interface StoreRefusal {
  storeId: string;
  accessibleStores: Array<{ id: string; name: string }>;
  storeDeleted: boolean;
  reassignedStore: { id: string; name: string } | null;
}

export interface SyncResult {
  success: boolean;
  pushed: number;
  pulled: number;
  error: string | null;
  refusal: StoreRefusal | null;
}

export interface SyncOptions {
  manual?: boolean;
  /** The first download of a set-up. */
  setup?: boolean;
  /**
   * Told true once the pull has brought every store and user row, while the rest goes on. A
   * promise it answers holds the next page's apply back (a few seconds at most) until it settles.
   */
  onSetupCriticalReady?: (ready: boolean) => unknown;
}

export interface SyncRunner {
  sync(options?: SyncOptions): Promise<SyncResult>;
  isSyncRunning(): boolean;
  checkSyncHealth(): Promise<void>;
}

export const SYNC_ALREADY_IN_PROGRESS = 'Sync already in progress';
export const SYNC_UNAVAILABLE = 'Syncing is not available on this till yet.';

const unavailable: SyncRunner = {
  sync: async () => ({ success: false, pushed: 0, pulled: 0, error: SYNC_UNAVAILABLE, refusal: null }),
  isSyncRunning: () => false,
  checkSyncHealth: async () => undefined,
};

let runner: SyncRunner = unavailable;

/** The sync engine installs itself here; tests install a scripted runner. */
export function installSyncRunner(next: SyncRunner | null): void {
  runner = next ?? unavailable;
}

export function syncRunner(): SyncRunner {
  return runner;
}

/** Reads the installed runner at each call, so holders never keep one replaced since. */
export const installedSyncRunner: SyncRunner = {
  sync: (options) => runner.sync(options),
  isSyncRunning: () => runner.isSyncRunning(),
  checkSyncHealth: () => runner.checkSyncHealth(),
};
