// The frame of every signed-in feature page: guards, the lock, the sidebar, the header, the
// bottom bar and the More drawer, swipe and pull gestures, the sync widgets and notifications.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type ReactNode, type TouchEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import {
  PullToRefreshIndicator,
  PullToRefreshProvider,
  usePosFullscreenStore,
  usePullToRefresh,
  usePullToRefreshDispatcher,
} from '../../components/layout';
import {
  lockOnFreshLoad,
  useAuth,
  useAutoLockStore,
  useAutoLockTimer,
  useLockShortcut,
  useSyncAutoLockDurationWithAccount,
} from '../../lib/auth';
import { usePostRestoreCloudLinkNotice } from '../../lib/auth/post-restore';
import { useStockBatchStats } from '../../lib/stock';
import { syncRunner, useStore } from '../../lib/store';
import { cn } from '../../lib/ui/cn';
import { BottomBar } from './BottomBar';
import { ImpersonationBanner } from './ImpersonationBanner';
import { LockOverlay } from './LockOverlay';
import { MoreDrawer } from './MoreDrawer';
import { AnnouncementBanner } from './notifications/AnnouncementBanner';
import { PageHeader } from './PageHeader';
import { moreDrawerItems, pageModeOf, sidebarItems } from './rules';
import { isTillInspectionActive, isTouchDevice } from './session-guards';
import { Sidebar } from './Sidebar';
import { startsInHorizontalScroller, SWIPE_CLEAR_MS, swipeOutcome } from './swipe';

export function DashboardLayout({ children }: { children: ReactNode }) {
  return (
    <PullToRefreshProvider>
      <Frame>{children}</Frame>
    </PullToRefreshProvider>
  );
}

function Frame({ children }: { children: ReactNode }) {
  // Decided before the first paint: a remembered user on a fresh page load starts locked, so
  // not one frame of the page is drawn and none of its queries run before the PIN.
  useState(() => lockOnFreshLoad());
  const auth = useAuth();
  const isLocked = useAutoLockStore((s) => s.isLocked);
  const navigate = useNavigate();
  const inspecting = auth.isInspecting || isTillInspectionActive();

  useEffect(() => {
    if (!auth.isHydrated) return;
    if (inspecting) navigate('/inspect', { replace: true });
    else if (!auth.user) navigate('/login', { replace: true });
  }, [auth.isHydrated, auth.user, inspecting, navigate]);

  useAutoLockTimer();
  useLockShortcut();
  useSyncAutoLockDurationWithAccount(auth.user?.id);

  if (!auth.isHydrated || !auth.user || inspecting) return null;
  return (
    <>
      <SignedInFrame showPage={!isLocked}>{children}</SignedInFrame>
      {isLocked ? <LockOverlay /> : null}
    </>
  );
}

// Mounted with the page, so a till restored from a backup file hears about linking once it is
// unlocked and can act on it.
function PostRestoreNotice() {
  const navigate = useNavigate();
  usePostRestoreCloudLinkNotice({ onLinkCloud: () => navigate('/settings/cloud') });
  return null;
}

// The badge's count over every batch is read only while the page shows: behind the lock it is
// hidden, the unlock clears the query cache anyway, and the read would queue ahead of the PIN's.
// After a write it waits for a pause, so at the till it never queues ahead of the next sale.
function InventoryAlertsReader({ onChange }: { onChange: (count: number) => void }) {
  const stats = useStockBatchStats({ badge: true });
  const count = stats.lowStockCount + stats.expiredCount + stats.expiringSoonCount;
  useEffect(() => onChange(count), [count, onChange]);
  return null;
}

function SignedInFrame({ children, showPage }: { children: ReactNode; showPage: boolean }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const auth = useAuth();
  const { storeType } = useStore();
  const isFullscreen = usePosFullscreenStore((s) => s.isFullscreen);
  const [inventoryAlerts, setInventoryAlerts] = useState(0);
  const pageHandler = usePullToRefreshDispatcher();
  const [moreOpen, setMoreOpen] = useState(false);
  const [slideFrom, setSlideFrom] = useState<'left' | 'right' | null>(null);
  const touchStart = useRef<{ x: number; y: number } | null>(null);

  const mode = pageModeOf(pathname);
  const viewer = { isManager: auth.isAdmin || auth.canManageStockBatch, storeType };
  const items = sidebarItems(viewer);
  const showSidebar = mode !== 'settings' && !(mode === 'pos' && isFullscreen);
  const showHeader = mode === 'default' || mode === 'createPO';
  const showBottomBar = mode === 'default';

  const pull = usePullToRefresh({
    disabled: mode !== 'default' || !isTouchDevice(),
    onRefresh: async () => {
      await syncRunner()
        .sync({ manual: true })
        .catch(() => undefined);
      await queryClient.invalidateQueries();
      await pageHandler()?.();
    },
  });

  useEffect(() => {
    if (!slideFrom) return;
    const timer = setTimeout(() => setSlideFrom(null), SWIPE_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [slideFrom]);

  function onTouchStart(event: TouchEvent) {
    const touch = event.touches[0];
    touchStart.current = touch && !startsInHorizontalScroller(event.target) ? { x: touch.clientX, y: touch.clientY } : null;
  }
  function onTouchEnd(event: TouchEvent) {
    const start = touchStart.current;
    const touch = event.changedTouches[0];
    touchStart.current = null;
    if (!start || !touch) return;
    const outcome = swipeOutcome(pathname, touch.clientX - start.x, touch.clientY - start.y);
    if (!outcome) return;
    if (outcome.kind === 'more') setMoreOpen(true);
    else {
      setSlideFrom(outcome.direction === 'left' ? 'right' : 'left');
      navigate(outcome.to);
    }
  }

  return (
    <div
      id="dashboard-layout"
      data-mode={mode}
      // The till holds the window's height, so its catalogue and cart scroll inside it and the
      // product grid only draws the rows in view.
      className={cn('flex min-h-0 flex-1', mode === 'pos' && 'h-[calc(100dvh-var(--ostra-top)-var(--ostra-bottom))] flex-none')}
    >
      {showSidebar ? <Sidebar items={items} storeType={storeType} isPos={mode === 'pos'} inventoryAlerts={inventoryAlerts} /> : null}
      <div className="flex min-w-0 flex-1 flex-col">
        <ImpersonationBanner />
        {mode !== 'settings' ? <AnnouncementBanner /> : null}
        {showHeader ? (
          <div className={cn(mode === 'createPO' && 'hidden lg:block')}>
            <PageHeader />
          </div>
        ) : null}
        <main
          id="page-content"
          ref={pull.scrollRef}
          onTouchStart={onTouchStart}
          onTouchEnd={onTouchEnd}
          className={cn(
            'min-h-0 flex-1 overflow-y-auto',
            mode === 'default' && 'px-4 pb-24 pt-4 sm:px-6 lg:pb-6',
            mode === 'createPO' && 'lg:px-6 lg:pt-4',
            slideFrom === 'left' && 'animate-in slide-in-from-left-8',
            slideFrom === 'right' && 'animate-in slide-in-from-right-8',
          )}
        >
          <PullToRefreshIndicator pullDistance={pull.pullDistance} isRefreshing={pull.isRefreshing} />
          {showPage ? (
            <>
              <InventoryAlertsReader onChange={setInventoryAlerts} />
              <PostRestoreNotice />
              {children}
            </>
          ) : null}
        </main>
      </div>
      {showBottomBar ? <BottomBar storeType={storeType} onMore={() => setMoreOpen(true)} /> : null}
      <MoreDrawer open={moreOpen} onOpenChange={setMoreOpen} items={moreDrawerItems(viewer)} storeType={storeType} />
      {/* The online-order dialog, the assistant panel and the guided tour mount here. */}
    </div>
  );
}
