import * as Tooltip from '@radix-ui/react-tooltip';
import { AlertTriangle, CloudOff, Cloud, CloudUpload, Loader2, RefreshCw, ShieldOff, WifiOff } from 'lucide-react';
import type { KeyboardEvent, MouseEvent } from 'react';
import { useNavigate } from 'react-router';
import { tooltipContentClass } from '../../../components/ui/hint-tooltip';
import { ConfirmDialog } from '../../../components/ui';
import { cn } from '../../../lib/ui/cn';
import { labelOf, lastSyncedLine, relativeTime, tooltipOf, type DisplayState } from './sync-state';
import { useSyncWidget } from './useSyncWidget';

const ICONS: Record<DisplayState, typeof Cloud> = {
  impersonating: ShieldOff,
  syncing: Loader2,
  offline: WifiOff,
  error: AlertTriangle,
  pending: CloudUpload,
  active: Cloud,
  unlinked: CloudOff,
};

function tone(state: DisplayState, overdue: boolean): string {
  switch (state) {
    case 'active':
      return 'text-emerald-600 dark:text-emerald-400';
    case 'pending':
      return overdue ? 'animate-pulse text-red-600 dark:text-red-400' : 'text-amber-600 dark:text-amber-400';
    case 'error':
      return 'text-red-600 dark:text-red-400';
    case 'syncing':
      return 'text-primary';
    default:
      return 'text-muted-foreground';
  }
}

/**
 * The cloud sync status: the sidebar foot (full, or `collapsed` to an icon), the compact
 * header pill (`isMobileHeader`) and the More drawer. While mounted it runs the automatic sync.
 */
export function SyncStatusWidget({ collapsed = false, isMobileHeader = false }: { collapsed?: boolean; isMobileHeader?: boolean }) {
  const model = useSyncWidget();
  const navigate = useNavigate();
  const { state, isLinked, isOverdue, lastSync } = model;
  const label = labelOf(state, isLinked);
  const tooltip = tooltipOf(state, model);
  const Icon = ICONS[state];
  const syncDisabled = model.isImpersonating || model.isSyncInProgress;

  const onClick = () => model.syncNow();
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      model.syncNow();
    }
  };
  const onButton = (event: MouseEvent) => {
    event.stopPropagation();
    model.syncNow();
  };

  const icon = <Icon aria-hidden className={cn('size-4 shrink-0', state === 'syncing' && 'animate-spin')} />;
  let body;
  if (isMobileHeader) {
    body = (
      <span className={cn('inline-flex items-center gap-1.5 rounded-full border border-border bg-card px-2.5 py-1 text-xs font-medium', tone(state, isOverdue))}>
        {icon}
        <span data-sync-label>{label}</span>
      </span>
    );
  } else if (collapsed) {
    body = (
      <span className={cn('flex size-10 items-center justify-center rounded-lg hover:bg-muted', tone(state, isOverdue))}>
        {icon}
        <span className="sr-only" data-sync-label>
          {label}
        </span>
      </span>
    );
  } else {
    body = (
      <span className="flex w-full flex-col gap-1 rounded-lg border border-border bg-card p-2 text-left">
        <span className="flex items-center gap-2">
          <span className={cn('flex min-w-0 flex-1 items-center gap-2 text-sm font-medium', tone(state, isOverdue))}>
            {icon}
            <span className="truncate" data-sync-label>
              {label}
            </span>
          </span>
          <Tooltip.Root delayDuration={300}>
            <Tooltip.Trigger asChild>
              <button
                type="button"
                aria-label="Sync now"
                disabled={syncDisabled}
                onClick={onButton}
                className="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-muted disabled:opacity-50"
              >
                <RefreshCw aria-hidden className={cn('size-3.5', model.isSyncInProgress && 'animate-spin')} />
              </button>
            </Tooltip.Trigger>
            <Tooltip.Portal>
              <Tooltip.Content className={tooltipContentClass} sideOffset={6}>
                {model.isImpersonating ? 'Sync disabled while impersonating' : 'Sync Now'}
              </Tooltip.Content>
            </Tooltip.Portal>
          </Tooltip.Root>
        </span>
        <span className="text-xs text-muted-foreground">{lastSyncedLine(lastSync)}</span>
      </span>
    );
  }

  return (
    <>
      <Tooltip.Root delayDuration={300}>
        <Tooltip.Trigger asChild>
          <div
            id="tour-sync-indicator"
            role="button"
            tabIndex={0}
            data-sync-state={state}
            aria-label={label}
            onClick={onClick}
            onKeyDown={onKeyDown}
            className={cn('cursor-pointer outline-none focus-visible:ring-2 focus-visible:ring-ring', collapsed || isMobileHeader ? 'inline-flex' : 'flex w-full')}
          >
            {body}
          </div>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content side={isMobileHeader ? 'bottom' : 'right'} sideOffset={8} collisionPadding={8} className={tooltipContentClass}>
            <p className="font-semibold">Cloud Sync Engine</p>
            <p data-sync-tooltip>{tooltip}</p>
            {collapsed && lastSync ? <p>Last sync: {relativeTime(lastSync)} ago</p> : null}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
      <ConfirmDialog
        open={model.showAuthModal}
        onOpenChange={model.setShowAuthModal}
        title="Connection Expired"
        description={
          <>
            <span className="block">Your cloud session has timed out. Synchronization is paused until you re-link.</span>
            <span className="mt-2 block">
              For your security, cloud sessions expire periodically. Relinking restores your automatic backups and cross-device sync.
            </span>
          </>
        }
        confirmLabel="Re-link Cloud Account"
        cancelLabel="Dismiss for now"
        variant="default"
        onConfirm={() => navigate('/settings/data')}
      />
    </>
  );
}
