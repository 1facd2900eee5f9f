import * as Tooltip from '@radix-ui/react-tooltip';
import { PanelLeftClose, PanelLeftOpen, Pin } from 'lucide-react';
import { useState } from 'react';
import { Link, useLocation } from 'react-router';
import { toast } from 'sonner';
import { tooltipContentClass } from '../../components/ui/hint-tooltip';
import { APP_NAME } from '../../lib/constants/app';
import { cn } from '../../lib/ui/cn';
import { navIcon } from './nav-icons';
import { inventoryBadge, isItemActive, tourNavId, type NavItem } from './rules';
import { isTouchDevice, readPeekEnabled, readSidebarCollapsed, writeSetting } from './session-guards';
import { SyncStatusWidget } from './sync/SyncStatusWidget';
import { UserMenu } from './UserMenu';

export const SIDEBAR_EXPANDED_PX = 192;
export const SIDEBAR_COLLAPSED_PX = 68;

/** Whether a collapsed sidebar opens while the pointer is over it. */
export function useSidebarPeekPreference() {
  const [peekEnabled, setPeek] = useState(readPeekEnabled);
  return {
    peekEnabled,
    setPeekEnabled(value: boolean) {
      setPeek(value);
      writeSetting('sidebar_peek_enabled', String(value));
    },
  };
}

export function useSidebarCollapse(isPos: boolean) {
  const [stored, setStored] = useState(readSidebarCollapsed);
  return {
    collapsed: isPos || stored,
    toggle() {
      if (isPos) {
        toast.info('The POS view is collapsed by default to maximize workspace width.');
        return;
      }
      const next = !stored;
      setStored(next);
      writeSetting('sidebar_collapsed', String(next));
    },
  };
}

function NavLink({ item, expanded, storeType, badge }: { item: NavItem; expanded: boolean; storeType: string; badge: string | null }) {
  const { pathname } = useLocation();
  const active = isItemActive(pathname, item.path);
  const Icon = navIcon(item.path, storeType);
  const link = (
    <Link
      id={tourNavId(item.path)}
      to={item.path}
      aria-current={active ? 'page' : undefined}
      className={cn(
        'relative flex h-10 items-center gap-3 rounded-lg px-3 text-sm font-medium transition-colors',
        active ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-muted hover:text-foreground',
        !expanded && 'justify-center px-0',
      )}
    >
      <Icon aria-hidden className="size-5 shrink-0" />
      {expanded ? <span className="truncate">{item.name}</span> : <span className="sr-only">{item.name}</span>}
      {badge ? (
        <span className={cn('rounded-full bg-destructive px-1.5 text-[10px] font-semibold leading-4 text-destructive-foreground', expanded ? 'ml-auto' : 'absolute right-1 top-1')}>
          {badge}
        </span>
      ) : null}
    </Link>
  );
  const tip = expanded ? item.tooltip : item.name;
  if (!tip) return link;
  return (
    <Tooltip.Root delayDuration={expanded ? 600 : 100}>
      <Tooltip.Trigger asChild>{link}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="right" sideOffset={8} className={tooltipContentClass}>
          {tip}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

export function Sidebar({
  items,
  storeType,
  isPos,
  inventoryAlerts,
  onAskAssistant,
}: {
  items: NavItem[];
  storeType: string;
  isPos: boolean;
  /** Low-stock, expired and expiring-soon batches, for the inventory badge. */
  inventoryAlerts: number;
  onAskAssistant?: () => void;
}) {
  const { collapsed, toggle } = useSidebarCollapse(isPos);
  const { peekEnabled } = useSidebarPeekPreference();
  const [hovering, setHovering] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const canPeek = collapsed && peekEnabled && !isPos && !isTouchDevice();
  const peeking = canPeek && (hovering || menuOpen);
  const expanded = !collapsed || peeking;
  const badge = inventoryBadge(inventoryAlerts);

  return (
    <aside
      id="app-sidebar"
      data-collapsed={collapsed || undefined}
      data-peeking={peeking || undefined}
      // Below the large breakpoint it is drawn but not shown, so its sync widget keeps running.
      className="hidden shrink-0 lg:block"
      style={{ width: collapsed ? SIDEBAR_COLLAPSED_PX : SIDEBAR_EXPANDED_PX }}
    >
      <div
        onPointerEnter={() => setHovering(true)}
        onPointerLeave={() => setHovering(false)}
        className={cn('fixed bottom-0 left-0 top-[var(--ostra-top)] z-30 flex flex-col gap-2 border-r border-border bg-card p-3 transition-[width] duration-200', peeking && 'shadow-2xl')}
        style={{ width: expanded ? SIDEBAR_EXPANDED_PX : SIDEBAR_COLLAPSED_PX }}
      >
        <div className={cn('flex h-10 items-center gap-2 px-1', !expanded && 'justify-center')}>
          <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-primary text-sm font-bold text-primary-foreground">{APP_NAME.charAt(0)}</span>
          {expanded ? <span className="truncate font-display text-base font-semibold">{APP_NAME}</span> : null}
        </div>
        <nav aria-label="Main" className="flex flex-1 flex-col gap-1 overflow-y-auto">
          {items.map((item) => (
            <NavLink key={item.path} item={item} expanded={expanded} storeType={storeType} badge={item.path === '/inventory' ? badge : null} />
          ))}
        </nav>
        {isPos ? null : <CollapseToggle collapsed={collapsed} peeking={peeking} onToggle={toggle} />}
        <SyncStatusWidget collapsed={!expanded} />
        <UserMenu collapsed={!expanded} onOpenChange={setMenuOpen} onAskAssistant={onAskAssistant} />
      </div>
    </aside>
  );
}

function CollapseToggle({ collapsed, peeking, onToggle }: { collapsed: boolean; peeking: boolean; onToggle: () => void }) {
  const className = 'flex h-9 items-center gap-2 rounded-lg px-3 text-sm text-muted-foreground hover:bg-muted';
  if (!collapsed || peeking) {
    const Icon = peeking ? Pin : PanelLeftClose;
    return (
      <button type="button" id="tour-nav-collapse" onClick={onToggle} className={className}>
        <Icon aria-hidden className="size-4" />
        {peeking ? 'Pin sidebar open' : 'Collapse sidebar'}
      </button>
    );
  }
  return (
    <Tooltip.Root delayDuration={100}>
      <Tooltip.Trigger asChild>
        <button type="button" id="tour-nav-collapse" aria-label="Expand sidebar" onClick={onToggle} className={cn(className, 'justify-center px-0')}>
          <PanelLeftOpen aria-hidden className="size-4" />
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="right" sideOffset={8} className={tooltipContentClass}>
          Expand sidebar
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
