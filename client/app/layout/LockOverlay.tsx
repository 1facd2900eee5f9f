import { useEffect, useState } from 'react';
import { LockScreen } from '../../components/auth';
import { autoLockStore, forgetRecentUser, readRecentUsers, useAuth, useAutoLockStore, type RecentUser } from '../../lib/auth';
import { warmPinWorker } from '../../lib/auth/pin-client';
import { navigateWithFullReload } from '../../lib/ui';

/** The full-screen lock over the frame; the page underneath is not drawn while it shows. */
export function LockOverlay() {
  const { user } = useAuth();
  const forceAccountSelection = useAutoLockStore((s) => s.forceAccountSelection);
  const [recentUsers, setRecentUsers] = useState<RecentUser[]>(readRecentUsers);
  const [defaultUser] = useState<RecentUser | null>(() =>
    user && !forceAccountSelection
      ? { id: user.id, first_name: user.first_name, last_name: user.last_name, username: user.username, role: user.role, last_login: new Date().toISOString() }
      : null,
  );

  useEffect(() => warmPinWorker(), []);

  function remove(target: RecentUser) {
    try {
      setRecentUsers(forgetRecentUser(target.id));
    } catch (error) {
      console.error('Failed to persist recent users', error);
    }
  }

  return (
    <div id="lock-overlay" className="fixed inset-0 z-[100] overflow-y-auto bg-background">
      <LockScreen
        recentUsers={recentUsers}
        defaultUser={defaultUser}
        onRemoveRecentUser={remove}
        onLoginAsOther={() => navigateWithFullReload('/login?mode=new')}
        onSetUpNewDevice={() => navigateWithFullReload('/login?tab=setup&step=cloud')}
        onUnlockSuccess={() => autoLockStore().getState().unlock()}
      />
    </div>
  );
}
