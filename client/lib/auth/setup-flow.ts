// The set-up flows of the sign-in page, free of React: a new business, an existing cloud
// account restored onto this device, the local administrator after a download without staff,
// and a backup file. The page supplies the screen (steps, progress, toasts, the switch
// question); the cloud client, the core and the sync seam do the work. Every local write is
// one core call, and every cloud answer is checked before it is used.
import { isUnreachable } from '../api/errors';
import { withNetworkRetry } from '../api/retry';
import type { CloudStore, LoginAnswer, RegisterAnswer, RegisterFields } from '../api/types';
import { cloudFailureMessage, unreachableMessage } from '../api/unreachable';
import type { CoreClient } from '../core';
import type { SyncOptions, SyncResult } from '../store/sync';
import { cloudStoresFrom, cloudUserIdFrom, tokenFrom } from './cloud-answers';
import { forgetCloudPasswordCheck, noteCloudPasswordChecked } from './cloud-checked';
import { INVALID_CREDENTIALS, type PasswordLinkResult } from './cloud-link';
import { clearDatabaseForNewStore } from './clear-for-new-store';
import { clearLocalDrafts } from './drafts';

export const SETUP_STEPS = ['welcome', 'register', 'cloud', 'backup', 'syncing', 'select-store'] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];

/** Any other value reads as the welcome step. */
export function setupStepFrom(value: string | null | undefined): SetupStep {
  return (SETUP_STEPS as readonly string[]).includes(value ?? '') ? (value as SetupStep) : 'welcome';
}

export const SETUP_TEXT = {
  pinIncomplete: 'Please enter a complete 4-digit PIN',
  passwordsDiffer: 'Passwords do not match',
  credentialsRequired: 'Email and password are required to create your account',
  offlineRegister: "You're offline. Connect to the internet to create your cloud account.",
  noStoreReturned: 'Account created, but no store was returned. Please contact support.',
  finishFailed: "Your account was created, but we couldn't finish setting up this device. Please contact support.",
  setupFailed: 'Failed to complete setup',
  noCloudStores: 'No stores found on your cloud account. Please register a store first.',
  cloudFailed: 'Cloud connection failed',
  storeNotFound: 'Selected store not found',
  wipeFailed: 'Failed to clear database for new store',
  pushingAccount: 'Pushing your account to cloud...',
  accountReady: 'Account ready! The rest of your data will keep syncing in the background.',
  noStaff: "Synchronization finished, but no staff accounts were found. Let's set up your local account.",
  syncCrashed: 'An unexpected error occurred during sync',
  restored: 'Database restored successfully!',
  restoreFailed: 'Failed to restore from backup file. Ensure it is a valid .tvr file.',
} as const;

export const SYNC_STATUS = {
  initial: 'Initializing sync...',
  connecting: 'Connecting to cloud storage...',
  preparing: 'Preparing data migration...',
  verifying: 'Verifying account...',
  noAccounts: 'No account data found',
  signingIn: 'Signing you in...',
  failed: 'Synchronization failed',
  crashed: 'Error during sync',
} as const;

export const CONNECT_WAIT_MS = 800;
export const NO_STAFF_WAIT_MS = 1_500;
export const SIGNED_IN_WAIT_MS = 800;
export const RESTORE_RELOAD_WAIT_MS = 1_000;

export interface RegisterForm {
  storeName: string;
  storeType: string;
  email: string;
  phone: string;
  password: string;
  confirmPassword: string;
  firstName: string;
  lastName: string;
  username: string;
  pin: string;
}

export interface LocalMasterForm {
  storeName: string;
  /** A local store chosen under "Assign to Shop"; none for a new shop. */
  existingStoreId: string | null;
  firstName: string;
  lastName: string;
  username: string;
  pin: string;
}

/** What the form itself refuses before anything is sent: a toast, or the text under the password fields. */
export function checkRegisterForm(
  form: Pick<RegisterForm, 'pin' | 'password' | 'confirmPassword'>,
  localMaster: boolean,
): { toast?: string; passwordError?: string } {
  if (!/^\d{4}$/.test(form.pin)) return { toast: SETUP_TEXT.pinIncomplete };
  if (!localMaster && form.password !== form.confirmPassword) return { passwordError: SETUP_TEXT.passwordsDiffer };
  return {};
}

/** The cloud's answer to a registration whose e-mail it already holds. */
export function isEmailTaken(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  const message = error instanceof Error ? error.message : '';
  return status === 422 && /email.*already.*taken/i.test(message);
}

export interface SwitchQuestion {
  localStoreName: string;
  /** The question before linking a just-created business rather than syncing another store. */
  newBusiness: boolean;
}

export interface SetupToasts {
  success(message: string): void;
  error(message: string): void;
  warning(message: string): void;
  message(message: string): void;
}

export interface SetupScreen {
  setStep(step: SetupStep): void;
  /** The download's progress; a percentage left off keeps the bar where it is. */
  setProgress(status: string, percent?: number): void;
  /** Several cloud stores: the list, with the one preselected. */
  offerStores(stores: CloudStore[], selectedId: string): void;
  /** A download without staff: the local-master form, with the stores it found. */
  startLocalMaster(localStores: Array<{ id: string; name: string | null }>): void;
  navigate(to: string): void;
  /** Resolves true for "Wipe & …", false for "Keep Current Store". */
  askSwitch(question: SwitchQuestion): Promise<boolean>;
  toast: SetupToasts;
}

export interface SetupCloud {
  login(email: string, password: string): Promise<LoginAnswer>;
  register(fields: RegisterFields): Promise<RegisterAnswer>;
  getProfile(): Promise<unknown>;
  getStores(): Promise<unknown>;
}

export interface SetupFlowDeps {
  core: CoreClient;
  cloud: SetupCloud;
  sync(options: SyncOptions): Promise<SyncResult>;
  getToken(): string | null;
  setToken(token: string): void;
  clearToken(): void;
  isOnline(): boolean;
  sleep(ms: number): Promise<void>;
  hashPin(pin: string): Promise<string>;
  /** The provider's sign-in with a PIN. */
  login(identifier: string, pin: string): Promise<boolean>;
  logout(): Promise<void>;
  loginAfterCloudCheck(email: string): Promise<boolean>;
  linkCloudAccount(email: string, password: string): Promise<PasswordLinkResult>;
  refreshDeviceStatus(): Promise<void> | void;
  /** Stored as the device's store and given to the database layer. */
  setActiveStore(storeId: string): Promise<void>;
  restoreDatabase(bytes: Uint8Array): Promise<void>;
  markRestored(): void;
  reload(to: string): void;
  screen: SetupScreen;
  retry?: <T>(fn: () => Promise<T>) => Promise<T>;
}

export function createSetupFlow(deps: SetupFlowDeps) {
  const { core, screen } = deps;
  const { toast } = screen;
  const retry = deps.retry ?? withNetworkRetry;
  // The e-mail whose password this flow checked, the listed cloud stores, and the token the
  // device held before the flow, which "Keep Current Store" and a failed wipe put back.
  let rememberedEmail: string | null = null;
  let cloudStores: CloudStore[] = [];
  let tokenBeforeFlow: string | null = null;

  function putBackToken() {
    if (tokenBeforeFlow) deps.setToken(tokenBeforeFlow);
    else deps.clearToken();
  }

  function backgroundSync() {
    void deps.sync({ manual: false, setup: true }).catch((error) => console.error('Background sync after set-up failed', error));
  }

  async function keepCurrentStore() {
    putBackToken();
    rememberedEmail = null;
    forgetCloudPasswordCheck();
    await deps.logout();
    screen.navigate('/login');
  }

  /** The switch question when the device holds another store; false when the flow stops here. */
  async function clearedForStore(storeId: string | null, newBusiness: boolean): Promise<boolean> {
    const locals = await core.call('getLocalStores', []);
    const other = locals.find((store) => store.id !== storeId);
    if (!other) return true;
    if (!(await screen.askSwitch({ localStoreName: other.name ?? '', newBusiness }))) {
      await keepCurrentStore();
      return false;
    }
    try {
      await clearDatabaseForNewStore(core);
    } catch (error) {
      putBackToken();
      console.error('Cloud restore switch failed', error);
      toast.error(SETUP_TEXT.wipeFailed);
      return false;
    }
    try {
      await clearLocalDrafts({}, core);
    } catch (error) {
      console.error("Failed to clear the outgoing store's drafts", error);
    }
    await deps.refreshDeviceStatus();
    return true;
  }

  /** `coreWorkDone` is told once the finish needs the core no more (before its fixed waits). */
  async function finishFirstDownload(coreWorkDone: () => void = () => undefined) {
    screen.setProgress(SYNC_STATUS.verifying, 80);
    const users = await core.call('getTotalUserCount', []);
    if (users === 0) {
      const locals = await core.call('getLocalStores', []);
      screen.setProgress(SYNC_STATUS.noAccounts);
      toast.warning(SETUP_TEXT.noStaff);
      coreWorkDone();
      await deps.sleep(NO_STAFF_WAIT_MS);
      screen.startLocalMaster(locals);
      screen.setStep('register');
      return;
    }
    screen.setProgress(SYNC_STATUS.signingIn, 100);
    const email = rememberedEmail;
    rememberedEmail = null;
    let signedIn = false;
    if (email) {
      toast.success(SETUP_TEXT.accountReady);
      signedIn = await deps.loginAfterCloudCheck(email);
      await deps.refreshDeviceStatus();
    }
    if (!signedIn) toast.message(`${users} accounts recovered. Please log in.`);
    coreWorkDone();
    await deps.sleep(SIGNED_IN_WAIT_MS);
    screen.navigate(signedIn ? '/dashboard' : '/login');
  }

  /** The first download: finishes as soon as the stores and users are in, the rest keeps coming. */
  async function runFirstDownload() {
    screen.setStep('syncing');
    screen.setProgress(SYNC_STATUS.connecting, 10);
    await deps.sleep(CONNECT_WAIT_MS);
    screen.setProgress(SYNC_STATUS.preparing, 30);
    let finishing: Promise<void> | null = null;
    const finish = (coreWorkDone?: () => void) => (finishing ??= finishFirstDownload(coreWorkDone));
    const crashed = (error: unknown) => {
      console.error('Cloud restore sync failed', error);
      screen.setProgress(SYNC_STATUS.crashed);
      toast.error(SETUP_TEXT.syncCrashed);
      screen.setStep('cloud');
    };
    let result: SyncResult | null = null;
    try {
      result = await deps.sync({
        manual: false,
        setup: true,
        // Awaited (and its failure shown) below, once the download has ended. The answer lets
        // the sign-in's reads and writes reach the core before the next downloaded page.
        onSetupCriticalReady: (ready) => {
          if (!ready) return undefined;
          return new Promise<void>((resolve) => {
            finish(resolve).catch(() => undefined).finally(resolve);
          });
        },
      });
    } catch (error) {
      if (!finishing) {
        crashed(error);
        return;
      }
      console.error('Background portion of setup sync threw after login:', error);
    }
    if (result && !result.success) {
      if (!finishing) {
        screen.setProgress(SYNC_STATUS.failed);
        toast.error(`Sync failed: ${result.error || 'Unknown error'}`);
        screen.setStep('cloud');
        return;
      }
      console.error('Background portion of setup sync failed after login:', result.error);
    }
    try {
      await finish();
    } catch (error) {
      crashed(error);
    }
  }

  /** The existing-account road once a cloud store is chosen. */
  async function restoreStore(store: CloudStore) {
    if (!(await clearedForStore(store.id, false))) return;
    await deps.setActiveStore(store.id);
    await runFirstDownload();
  }

  async function finishNewBusiness(store: CloudStore, cloudUserId: string, form: RegisterForm, pinHash: string) {
    try {
      await core.call('writeNewBusinessSetup', [
        { id: store.id, name: store.name },
        { id: cloudUserId, first_name: form.firstName, last_name: form.lastName, username: form.username, email: form.email, pin: pinHash },
      ]);
      await deps.setActiveStore(store.id);
      toast.success(`${store.name} created and linked to your cloud account!`);
      const signedIn = await deps.login(form.username, form.pin);
      await deps.refreshDeviceStatus();
      if (signedIn) {
        backgroundSync();
        screen.navigate('/dashboard');
      }
    } catch (error) {
      console.error('Failed to finish new account setup', error);
      toast.error(SETUP_TEXT.finishFailed);
    }
  }

  function registrationFailed(error: unknown) {
    console.error('Registration failed', error);
    toast.error(!deps.isOnline() ? SETUP_TEXT.offlineRegister : cloudFailureMessage(error, SETUP_TEXT.setupFailed));
  }

  async function registerNewBusiness(form: RegisterForm) {
    tokenBeforeFlow = deps.getToken();
    try {
      const pinHash = await deps.hashPin(form.pin);
      if (!form.email || !form.password) {
        toast.error(SETUP_TEXT.credentialsRequired);
        return;
      }
      if (!deps.isOnline()) {
        toast.error(SETUP_TEXT.offlineRegister);
        return;
      }
      let answer: unknown;
      let existingAccount = false;
      try {
        answer = await retry(() =>
          deps.cloud.register({
            first_name: form.firstName,
            last_name: form.lastName,
            email: form.email,
            username: form.username,
            pin: pinHash,
            password: form.password,
            store_name: form.storeName,
            store_type: form.storeType,
            phone: form.phone,
          }),
        );
      } catch (error) {
        if (!isEmailTaken(error)) throw error;
        answer = await retry(() => deps.cloud.login(form.email, form.password));
        existingAccount = true;
      }
      const token = tokenFrom(answer);
      const cloudUserId = cloudUserIdFrom(answer);
      if (!token || !cloudUserId) throw new Error(INVALID_CREDENTIALS);
      deps.setToken(token);
      const stores = cloudStoresFrom(await retry(() => deps.cloud.getStores()));
      const store = stores[0];
      if (!store) {
        toast.error(SETUP_TEXT.noStoreReturned);
        return;
      }
      if (existingAccount) {
        // The account and its staff already exist in the cloud: its data comes down as it is,
        // and nothing from this form is written.
        rememberedEmail = form.email;
        noteCloudPasswordChecked(form.email, cloudUserId);
        await restoreStore(store);
        return;
      }
      if (!(await clearedForStore(null, true))) return;
      await finishNewBusiness(store, cloudUserId, form, pinHash);
    } catch (error) {
      registrationFailed(error);
    }
  }

  async function completeLocalMaster(form: LocalMasterForm) {
    try {
      const pinHash = await deps.hashPin(form.pin);
      const rows = await core.call('writeLocalMasterSetup', [
        { id: form.existingStoreId, name: form.storeName },
        { first_name: form.firstName, last_name: form.lastName, username: form.username, email: null, pin: pinHash },
      ]);
      await deps.setActiveStore(rows.storeId);
      toast.success(`${form.storeName} configured and administrator created!`);
      const signedIn = await deps.login(form.username, form.pin);
      await deps.refreshDeviceStatus();
      if (signedIn) {
        toast.message(SETUP_TEXT.pushingAccount);
        backgroundSync();
        screen.navigate('/dashboard');
      }
    } catch (error) {
      registrationFailed(error);
    }
  }

  async function startCloudRestore(email: string, password: string) {
    tokenBeforeFlow = deps.getToken();
    try {
      const linked = await deps.linkCloudAccount(email, password);
      if (!linked.success || !linked.cloudUserId) {
        toast.error(linked.message);
        return;
      }
      await retry(() => deps.cloud.getProfile());
      const stores = cloudStoresFrom(await retry(() => deps.cloud.getStores()));
      if (stores.length === 0) {
        toast.error(SETUP_TEXT.noCloudStores);
        return;
      }
      rememberedEmail = email;
      noteCloudPasswordChecked(email, linked.cloudUserId);
      cloudStores = stores;
      if (stores.length === 1) {
        await restoreStore(stores[0]!);
      } else {
        screen.offerStores(stores, stores[0]!.id);
        screen.setStep('select-store');
      }
    } catch (error) {
      console.error('Cloud restore failed', error);
      toast.error(isUnreachable(error) ? unreachableMessage() : SETUP_TEXT.cloudFailed);
    }
  }

  async function confirmSelectedStore(storeId: string) {
    const store = cloudStores.find((candidate) => candidate.id === storeId);
    if (!store) {
      toast.error(SETUP_TEXT.storeNotFound);
      return;
    }
    try {
      await restoreStore(store);
    } catch (error) {
      console.error('Cloud restore failed', error);
      toast.error(isUnreachable(error) ? unreachableMessage() : SETUP_TEXT.cloudFailed);
    }
  }

  async function restoreBackup(bytes: Uint8Array) {
    try {
      await deps.restoreDatabase(bytes);
      toast.success(SETUP_TEXT.restored);
      deps.markRestored();
      await deps.sleep(RESTORE_RELOAD_WAIT_MS);
      deps.reload('/login');
    } catch (error) {
      console.error('Local restore failed:', error);
      toast.error(SETUP_TEXT.restoreFailed);
    }
  }

  return { registerNewBusiness, completeLocalMaster, startCloudRestore, confirmSelectedStore, runFirstDownload, restoreBackup };
}

export type SetupFlow = ReturnType<typeof createSetupFlow>;
