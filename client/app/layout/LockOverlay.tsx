import { useEffect, useLayoutEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { LockScreen } from '../../components/auth';
import { PortalContainer } from '../../components/ui/portal-container';
import { autoLockStore, forgetRecentUser, readRecentUsers, useAuth, useAutoLockStore, type RecentUser } from '../../lib/auth';
import { warmPinWorker } from '../../lib/auth/pin-client';
import { navigateWithFullReload } from '../../lib/ui';
import { inertAllBut } from '../../lib/ui/inert';

/**
 * The full-screen lock over the frame; the page underneath is not drawn while it shows, and the
 * rest of the document (the sidebar, the header, their menus) is inert: no key, click or focus
 * reaches it. It sits at the top of the document so that the rest can be made inert as a whole.
 */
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

  // Before the first paint, so not one key press reaches what lies behind.
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  useLayoutEffect(() => (host ? inertAllBut(host) : undefined), [host]);

  function remove(target: RecentUser) {
    try {
      setRecentUsers(forgetRecentUser(target.id));
    } catch (error) {
      console.error('Failed to persist recent users', error);
    }
  }

  return createPortal(
    <div
      id="lock-overlay"
      ref={setHost}
      // Clear of the desktop title bar, which stays usable; clickable even under a menu that had
      // switched the page's pointer events off.
      className="pointer-events-auto fixed inset-x-0 top-[var(--ostra-top)] bottom-[var(--ostra-bottom)] z-[100] overflow-y-auto bg-background"
    >
      <PortalContainer.Provider value={host}>
        <LockScreen
          recentUsers={recentUsers}
          defaultUser={defaultUser}
          onRemoveRecentUser={remove}
          onLoginAsOther={() => navigateWithFullReload('/login?mode=new')}
          onSetUpNewDevice={() => navigateWithFullReload('/login?tab=setup&step=cloud')}
          onUnlockSuccess={() => autoLockStore().getState().unlock()}
        />
      </PortalContainer.Provider>
    </div>,
    document.body,
  );
}
