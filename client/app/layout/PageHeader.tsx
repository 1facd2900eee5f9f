import { Bot } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { HintTooltip } from '../../components/ui';
import { buttonClasses } from '../../components/ui/button';
import { useAuth } from '../../lib/auth';
import { holds } from '../../lib/auth/permissions';
import { APP_NAME } from '../../lib/constants/app';
import { formatHeaderDate } from '../../lib/format/dates';
import { useStore } from '../../lib/store';
import { NotificationBell } from './notifications/NotificationBell';
import { greetingFor, isGreetingPath, matchHeaderEntry, primaryActionFor, secondaryActionFor, type HeaderAction } from './rules';
import { StoreSwitcher } from './StoreSwitcher';
import { SyncStatusWidget } from './sync/SyncStatusWidget';
import { UserMenu } from './UserMenu';

function Clock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <span className="hidden tabular-nums md:inline" data-header-clock>
      {now.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' })}
    </span>
  );
}

function ActionLink({ action, onStartAudit, compact = false, primary = true }: { action: HeaderAction; onStartAudit?: () => void; compact?: boolean; primary?: boolean }) {
  const className = buttonClasses(primary ? 'default' : 'outline', compact ? 'sm' : 'md');
  if (action.label === 'Start Audit' && onStartAudit) {
    return (
      <button type="button" className={className} onClick={onStartAudit} data-header-action={action.label}>
        {action.label}
      </button>
    );
  }
  return (
    <Link to={action.to} className={className} data-header-action={action.label}>
      {action.label}
    </Link>
  );
}

export function PageHeader({ onAskAssistant, onStartAudit, onOpenOnlineOrders }: { onAskAssistant?: () => void; onStartAudit?: () => void; onOpenOnlineOrders?: () => void }) {
  const { pathname } = useLocation();
  const auth = useAuth();
  const { availableStores } = useStore();
  const entry = matchHeaderEntry(pathname);
  const viewer = {
    isAdmin: auth.isAdmin,
    canManageStockBatch: auth.canManageStockBatch,
    role: auth.user?.role ?? null,
    hasPermission: (key: string) => holds(auth.held, auth.user?.id, key),
    hasSeveralStores: availableStores.length > 1,
  };
  const primary = primaryActionFor(entry, viewer);
  const secondary = secondaryActionFor(entry, viewer);
  const firstName = auth.user?.first_name || auth.user?.username || '';

  const title = isGreetingPath(pathname) ? (
    <h1 className="font-display text-2xl font-semibold" id="page-title">
      {greetingFor(new Date().getHours())} {firstName}
    </h1>
  ) : entry ? (
    <HintTooltip content={entry.description} delay={1000}>
      <h1 tabIndex={0} className="font-display text-2xl font-semibold outline-none" id="page-title">
        {entry.title}
      </h1>
    </HintTooltip>
  ) : (
    <h1 className="font-display text-2xl font-semibold" id="page-title">
      {APP_NAME}
    </h1>
  );

  return (
    <header id="page-header" className="flex flex-col gap-2 px-4 pt-4 sm:px-6">
      <div className="flex items-start gap-3">
        <div className="grid min-w-0 flex-1 gap-1">
          <div className="flex min-w-0 items-center gap-2 text-xs text-muted-foreground">
            <StoreSwitcher />
            <span aria-hidden>•</span>
            <span className="shrink-0">{formatHeaderDate()}</span>
            <Clock />
          </div>
          {title}
        </div>
        <div className="flex items-center gap-1">
          <div className="hidden items-center gap-2 sm:flex">
            {secondary ? <ActionLink action={secondary} onStartAudit={onStartAudit} primary={false} /> : null}
            {primary ? <ActionLink action={primary} /> : null}
          </div>
          <HintTooltip content="Ask TaviAI (Ctrl+K)" delay={300}>
            <button type="button" aria-label="Ask TaviAI" onClick={onAskAssistant} className="inline-flex size-9 items-center justify-center rounded-lg text-muted-foreground hover:bg-muted">
              <Bot aria-hidden className="size-5" />
            </button>
          </HintTooltip>
          <NotificationBell onOpenOnlineOrders={onOpenOnlineOrders} />
          <div className="lg:hidden">
            <UserMenu collapsed onAskAssistant={onAskAssistant} />
          </div>
        </div>
      </div>
      <div className="flex items-center justify-between gap-2 sm:hidden" data-compact-line>
        <SyncStatusWidget isMobileHeader />
        {primary ? <ActionLink action={primary} compact /> : null}
      </div>
    </header>
  );
}
