import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Bot, ChevronsUpDown, HelpCircle, LogOut, Users } from 'lucide-react';
import { useNavigate } from 'react-router';
import { formatRole } from '../../components/layout';
import { Button, ConfirmDialog } from '../../components/ui';
import { useAuth } from '../../lib/auth';
import { cn } from '../../lib/ui/cn';
import { userInitials } from './rules';
import { ThemeCustomizer, ThemeToggle } from './ThemeControls';
import { useExitFlow } from './useExitFlow';

export interface UserMenuActions {
  onAskAssistant?: () => void;
}

const itemClass = 'flex cursor-pointer items-center gap-2 rounded-md px-2 py-2 text-sm outline-none data-[highlighted]:bg-muted';

/** The user's card and its menu: appearance, help, switching account and signing out. */
export function UserMenu({
  collapsed = false,
  onOpenChange,
  onAskAssistant,
}: { collapsed?: boolean; onOpenChange?: (open: boolean) => void } & UserMenuActions) {
  const { user } = useAuth();
  const navigate = useNavigate();
  const exit = useExitFlow();

  if (!user) {
    return (
      <Button variant="outline" className="w-full" onClick={exit.logInAgain}>
        Log in again
      </Button>
    );
  }
  const name = [user.first_name, user.last_name].filter(Boolean).join(' ') || user.username || '';

  return (
    <>
      <DropdownMenu.Root onOpenChange={onOpenChange}>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            id="user-menu-trigger"
            aria-label="User menu"
            className={cn('flex w-full items-center gap-2 rounded-lg p-1.5 text-left hover:bg-muted', collapsed && 'justify-center')}
          >
            <span className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground">
              {userInitials(user.first_name, user.last_name)}
            </span>
            {collapsed ? null : (
              <>
                <span className="grid min-w-0 flex-1 leading-tight">
                  <span className="truncate text-sm font-medium">{name}</span>
                  <span className="truncate text-xs text-muted-foreground">{formatRole(user.role)}</span>
                </span>
                <ChevronsUpDown aria-hidden className="size-4 text-muted-foreground" />
              </>
            )}
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content side="top" align="start" sideOffset={8} className="z-50 w-60 rounded-xl border border-border bg-card p-1 text-card-foreground shadow-xl">
            <div className="px-2 py-2">
              <p className="text-sm font-semibold">{name}</p>
              <p className="text-xs text-muted-foreground">{formatRole(user.role)}</p>
            </div>
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <div className="flex items-center justify-between px-2 py-1 text-sm">
              <span>Appearance</span>
              <span className="flex gap-1">
                <ThemeToggle />
                <ThemeCustomizer />
              </span>
            </div>
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <UserMenuItems exit={exit} onAskAssistant={onAskAssistant} navigate={navigate} Item={DropdownMenu.Item} />
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <ExitDialog exit={exit} />
    </>
  );
}

type ItemComponent = typeof DropdownMenu.Item;

/** The menu's actions, also listed in the More drawer. */
export function UserMenuItems({
  exit,
  onAskAssistant,
  navigate,
  Item,
}: {
  exit: ReturnType<typeof useExitFlow>;
  onAskAssistant?: () => void;
  navigate: (to: string) => void;
  Item?: ItemComponent;
}) {
  const entries = [
    { label: 'Ask TaviAI (Beta)', Icon: Bot, run: () => onAskAssistant?.() },
    { label: 'Help & Support', Icon: HelpCircle, run: () => navigate('/help') },
    { label: 'Switch Account', Icon: Users, run: () => void exit.request('switch') },
    { label: 'Log out completely', Icon: LogOut, run: () => void exit.request('logout') },
  ];
  return (
    <>
      {entries.map(({ label, Icon, run }) =>
        Item ? (
          <Item key={label} className={itemClass} onSelect={run}>
            <Icon aria-hidden className="size-4" />
            {label}
          </Item>
        ) : (
          <button key={label} type="button" className={cn(itemClass, 'w-full hover:bg-muted')} onClick={run}>
            <Icon aria-hidden className="size-4" />
            {label}
          </button>
        ),
      )}
    </>
  );
}

export function ExitDialog({ exit }: { exit: ReturnType<typeof useExitFlow> }) {
  const dialog = exit.dialog;
  return (
    <ConfirmDialog
      open={dialog !== null}
      onOpenChange={(open) => !open && exit.close()}
      title={dialog?.title ?? ''}
      description={
        dialog ? (
          <>
            {dialog.paragraphs.map((paragraph, index) => (
              <span key={index} className={cn('block', index > 0 && 'mt-2')}>
                {paragraph}
              </span>
            ))}
          </>
        ) : undefined
      }
      confirmLabel={dialog?.confirmLabel}
      cancelLabel="Stay signed in"
      variant={dialog?.destructive ? 'destructive' : 'default'}
      onConfirm={() => exit.confirm()}
    />
  );
}
