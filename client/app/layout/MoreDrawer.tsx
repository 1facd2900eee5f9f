import { Drawer } from 'vaul';
import { Link, useNavigate } from 'react-router';
import { drawerContentClass, overlayClass, titleClass } from '../../components/ui/overlay-classes';
import { navIcon } from './nav-icons';
import type { NavItem } from './rules';
import { SyncStatusWidget } from './sync/SyncStatusWidget';
import { ExitDialog, UserMenuItems } from './UserMenu';
import { useExitFlow } from './useExitFlow';

export function MoreDrawer({
  open,
  onOpenChange,
  items,
  storeType,
  onAskAssistant,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  items: NavItem[];
  storeType: string;
  onAskAssistant?: () => void;
}) {
  const navigate = useNavigate();
  const exit = useExitFlow();
  const close = () => onOpenChange(false);
  return (
    <>
      <Drawer.Root open={open} onOpenChange={onOpenChange}>
        <Drawer.Portal>
          <Drawer.Overlay className={overlayClass} />
          <Drawer.Content id="more-drawer" className={`${drawerContentClass} max-h-[85dvh] gap-2 p-4`} aria-describedby={undefined}>
            <Drawer.Title className={titleClass}>More</Drawer.Title>
            <nav className="grid gap-1 overflow-y-auto">
              {items.map((item) => {
                const Icon = navIcon(item.path, storeType);
                return (
                  <Link key={item.path} to={item.path} onClick={close} className="flex items-center gap-3 rounded-lg px-3 py-2.5 text-sm font-medium hover:bg-muted">
                    <Icon aria-hidden className="size-5 text-muted-foreground" />
                    {item.name}
                  </Link>
                );
              })}
              <div className="my-1 h-px bg-border" />
              <div
                onClickCapture={(event) => {
                  if ((event.target as HTMLElement).closest('button')) close();
                }}
              >
                <UserMenuItems exit={exit} onAskAssistant={onAskAssistant} navigate={navigate} />
              </div>
            </nav>
            {open ? <SyncStatusWidget /> : null}
          </Drawer.Content>
        </Drawer.Portal>
      </Drawer.Root>
      <ExitDialog exit={exit} />
    </>
  );
}
