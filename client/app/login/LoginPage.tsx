// The sign-in page: the Login tab (lock screen of remembered users, or the form) and the
// Setup tab, a wizard that sets this device up as a store's till.
import { ArrowLeft } from 'lucide-react';
import { useCallback, useContext, useEffect, useState, type ReactNode } from 'react';
import { Navigate, useNavigate, useSearchParams } from 'react-router';
import { AuthCardShell, LockScreen } from '../../components/auth';
import { Button, PageSpinner } from '../../components/ui';
import { AuthContext, useAuth } from '../../lib/auth/auth-context';
import { AuthProvider } from '../../lib/auth/AuthProvider';
import { warmPinWorker } from '../../lib/auth/pin-client';
import { usePostRestoreCloudLinkNotice } from '../../lib/auth/post-restore';
import { forgetRecentUser, readRecentUsers, type RecentUser } from '../../lib/auth/session';
import { setupStepFrom, type SetupStep } from '../../lib/auth/setup-flow';
import { useCore } from '../../lib/core';
import { cn } from '../../lib/ui/cn';
import { LoginForm } from './LoginForm';
import { BackupStep, CloudStep, RegisterStep, SelectStoreStep, SyncingStep, WelcomeStep } from './SetupSteps';
import { SwitchStoreDialog } from './SwitchStoreDialog';
import { setupSearch, useSetupFlow } from './use-setup-flow';

// Steps a device with users may still open: the wizard's own roads once they have begun.
// The store choice is among them, or a restore with several stores could never go on.
const SETUP_STEPS_WITH_USERS: readonly SetupStep[] = ['backup', 'cloud', 'syncing', 'register', 'select-store'];

interface DeviceStatus {
  loading: boolean;
  activeUsers: number;
  recentUsers: RecentUser[];
}

function useDeviceStatus() {
  const core = useCore();
  const [status, setStatus] = useState<DeviceStatus>({ loading: true, activeUsers: 0, recentUsers: [] });
  const refresh = useCallback(async () => {
    let activeUsers = 0;
    try {
      activeUsers = await core.call('getActiveUserCount', []);
    } catch (error) {
      console.error('Device auth status check failed', error);
    }
    let recentUsers: RecentUser[] = [];
    try {
      recentUsers = readRecentUsers();
    } catch (error) {
      console.error('Failed to parse recent users', error);
    }
    setStatus({ loading: false, activeUsers, recentUsers });
  }, [core]);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { ...status, refresh, setRecentUsers: (recentUsers: RecentUser[]) => setStatus((s) => ({ ...s, recentUsers })) };
}

function Header({ back, tab, hasUsers }: { back: (() => void) | null; tab: 'login' | 'setup'; hasUsers: boolean }) {
  const navigate = useNavigate();
  const tabClass = (active: boolean) =>
    cn('rounded-full px-4 py-1.5 text-sm font-medium transition', active ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:text-foreground');
  return (
    <div className="flex w-full items-center justify-between gap-2">
      {back ? (
        <Button variant="ghost" size="icon" aria-label="Back" onClick={back} id="login-back">
          <ArrowLeft className="size-4" />
        </Button>
      ) : (
        <span className="size-9" />
      )}
      <nav className="flex gap-1 rounded-full bg-muted p-1" aria-label="Sign-in tabs">
        <button type="button" className={tabClass(tab === 'login')} aria-current={tab === 'login' ? 'page' : undefined} onClick={() => navigate('/login')}>
          Login
        </button>
        <button
          type="button"
          className={tabClass(tab === 'setup')}
          aria-current={tab === 'setup' ? 'page' : undefined}
          onClick={() => navigate(`/login${hasUsers ? setupSearch('cloud') : setupSearch('welcome')}`)}
        >
          Setup
        </button>
      </nav>
      <span className="size-9" />
    </div>
  );
}

function NoAccounts() {
  const navigate = useNavigate();
  return (
    <div className="grid gap-4 text-center" id="no-accounts">
      <div>
        <h2 className="text-2xl font-semibold tracking-tight">No Local Accounts Found</h2>
        <p className="mt-1 text-sm text-muted-foreground">This device hasn't been set up yet. Would you like to create a new store or restore from a backup?</p>
      </div>
      <Button size="lg" onClick={() => navigate(`/login${setupSearch('cloud')}`)}>
        Restore from Cloud
      </Button>
      <Button size="lg" variant="outline" onClick={() => navigate(`/login${setupSearch('welcome')}`)}>
        Setup New Store
      </Button>
      <p className="text-sm text-muted-foreground">
        Have a local backup file?{' '}
        <button type="button" className="font-medium text-primary underline-offset-4 hover:underline" onClick={() => navigate(`/login${setupSearch('backup')}`)}>
          Restore Now
        </button>
      </p>
    </div>
  );
}

function LoginScreen() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const { user } = useAuth();
  const device = useDeviceStatus();
  const [formRequested, setFormRequested] = useState(false);
  const setup = useSetupFlow({ refreshDeviceStatus: device.refresh });
  const step = setupStepFrom(params.get('step'));
  const newCredentials = params.get('mode') === 'new';
  const hasUsers = device.activeUsers > 0;
  const tab = params.get('tab') === 'setup' && (!hasUsers || SETUP_STEPS_WITH_USERS.includes(step)) ? 'setup' : 'login';
  const go = (next: SetupStep) => navigate(`/login${setupSearch(next)}`);

  usePostRestoreCloudLinkNotice({ onLinkCloud: () => go('cloud') });
  useEffect(() => warmPinWorker(), []);

  if (device.loading) return <PageSpinner />;

  if (tab === 'login' && hasUsers && device.recentUsers.length > 0 && !formRequested && !newCredentials) {
    if (user) return <Navigate to="/dashboard" replace />;
    return (
      <LockScreen
        recentUsers={device.recentUsers}
        onRemoveRecentUser={(removed) => {
          try {
            device.setRecentUsers(forgetRecentUser(removed.id));
          } catch (error) {
            console.error('Failed to persist recent users', error);
          }
        }}
        onLoginAsOther={() => setFormRequested(true)}
        onSetUpNewDevice={() => go('cloud')}
      />
    );
  }

  let back: (() => void) | null = null;
  if (tab === 'setup' && step !== 'syncing') {
    back = () => (step === 'welcome' ? navigate('/login') : go(step === 'select-store' ? 'cloud' : 'welcome'));
  } else if (tab === 'login' && (device.recentUsers.length === 0 || formRequested)) {
    back = () => navigate('/');
  }

  let body: ReactNode;
  if (tab === 'login') {
    body = hasUsers || newCredentials ? <LoginForm newCredentials={newCredentials} onCreateAccount={() => go('register')} onCloudSetup={() => go('cloud')} /> : <NoAccounts />;
  } else if (step === 'welcome') {
    body = <WelcomeStep go={go} />;
  } else if (step === 'register') {
    body = <RegisterStep flow={setup.flow} localMasterStores={setup.localMasterStores} />;
  } else if (step === 'cloud') {
    body = <CloudStep flow={setup.flow} go={go} />;
  } else if (step === 'select-store') {
    body = (
      <SelectStoreStep flow={setup.flow} stores={setup.cloudStores} selectedId={setup.selectedStoreId} onSelect={setup.setSelectedStoreId} go={go} />
    );
  } else if (step === 'syncing') {
    body = <SyncingStep status={setup.progress.status} percent={setup.progress.percent} />;
  } else {
    body = <BackupStep flow={setup.flow} go={go} />;
  }

  return (
    <>
      <AuthCardShell header={newCredentials ? undefined : <Header back={back} tab={tab} hasUsers={hasUsers} />}>{body}</AuthCardShell>
      <SwitchStoreDialog pending={setup.pendingSwitch} />
    </>
  );
}

/** The page at /login; it brings its own sign-in provider where the frame does not supply one. */
export function LoginPage() {
  const provided = useContext(AuthContext);
  return provided ? <LoginScreen /> : <AuthProvider><LoginScreen /></AuthProvider>;
}
