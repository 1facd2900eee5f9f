import * as Dialog from '@radix-ui/react-dialog';
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { AlertTriangle, Bell, CheckCircle2, Info, Megaphone, ShoppingBag } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { dialogContentClass, descriptionClass, overlayClass, titleClass } from '../../../components/ui/overlay-classes';
import { isInAppPath, useStore } from '../../../lib/store';
import { cn } from '../../../lib/ui/cn';
import { bellItems, markBroadcastRead, opensOnlineOrder, readBroadcastIds, useBroadcasts, useCloudNotifications, type BellItem } from './notifications';

function TypeIcon({ type, className }: { type: string; className?: string }) {
  const Icon =
    type === 'online_order' ? ShoppingBag : type === 'success' ? CheckCircle2 : type === 'danger' || type === 'warning' ? AlertTriangle : type === 'broadcast' ? Megaphone : Info;
  return <Icon aria-hidden className={cn('size-4 shrink-0', className)} />;
}

/** The header's bell: the cloud's notifications and the non-urgent broadcasts. */
export function NotificationBell({ onOpenOnlineOrders }: { onOpenOnlineOrders?: () => void }) {
  const navigate = useNavigate();
  const { activeStoreId } = useStore();
  const broadcasts = useBroadcasts();
  const { notifications, markRead } = useCloudNotifications();
  const [readIds, setReadIds] = useState<{ storeId: string | null; ids: string[] }>(() => ({ storeId: activeStoreId, ids: readBroadcastIds(activeStoreId) }));
  const ids = readIds.storeId === activeStoreId ? readIds.ids : readBroadcastIds(activeStoreId);
  const items = bellItems(broadcasts, notifications, ids);
  const unread = items.filter((item) => !item.isRead).length;
  const [open, setOpen] = useState(false);
  const [detail, setDetail] = useState<BellItem | null>(null);

  function choose(item: BellItem) {
    if (!item.isRead) {
      if (item.category === 'broadcast') setReadIds({ storeId: activeStoreId, ids: markBroadcastRead(activeStoreId, item.id) });
      else if (item.sourceId !== undefined) markRead(item.sourceId);
    }
    setOpen(false);
    if (opensOnlineOrder(item)) onOpenOnlineOrders?.();
    // Only a path inside the app is followed; anything else from the cloud opens the detail.
    else if (item.link && isInAppPath(item.link)) navigate(item.link);
    else setDetail(item);
  }

  return (
    <>
      <DropdownMenu.Root open={open} onOpenChange={setOpen}>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            id="notification-bell"
            aria-label={unread > 0 ? `Notifications, ${unread} unread` : 'Notifications'}
            className="relative inline-flex size-9 items-center justify-center rounded-lg text-muted-foreground hover:bg-muted"
          >
            <Bell aria-hidden className="size-5" />
            {unread > 0 ? (
              <span className="absolute -right-0.5 -top-0.5 min-w-4 rounded-full bg-destructive px-1 text-[10px] font-semibold leading-4 text-destructive-foreground">
                {unread}
              </span>
            ) : null}
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={6} className="z-50 w-80 max-w-[calc(100vw-16px)] rounded-xl border border-border bg-card p-1 text-card-foreground shadow-xl">
            <DropdownMenu.Label className="px-3 py-2 text-sm font-semibold">Notifications</DropdownMenu.Label>
            {items.length === 0 ? (
              <p className="px-3 py-6 text-center text-sm text-muted-foreground">No notifications</p>
            ) : (
              <div className="max-h-96 overflow-y-auto">
                {items.map((item) => (
                  <DropdownMenu.Item
                    key={item.id}
                    data-bell-item={item.id}
                    data-read={item.isRead || undefined}
                    onSelect={() => choose(item)}
                    className={cn('flex cursor-pointer gap-2 rounded-lg px-3 py-2 outline-none data-[highlighted]:bg-muted', !item.isRead && 'bg-primary/5')}
                  >
                    <TypeIcon type={item.type} className="mt-0.5 text-muted-foreground" />
                    <span className="grid min-w-0 gap-0.5">
                      <span className={cn('truncate text-sm', !item.isRead && 'font-semibold')}>{item.title}</span>
                      <span className="line-clamp-2 text-xs text-muted-foreground">{item.description}</span>
                      <span className="text-[11px] text-muted-foreground">{item.time}</span>
                    </span>
                  </DropdownMenu.Item>
                ))}
              </div>
            )}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <Dialog.Root open={detail !== null} onOpenChange={(next) => !next && setDetail(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className={overlayClass} />
          <Dialog.Content id="notification-detail" className={cn(dialogContentClass, 'gap-3 p-6')}>
            <div className="flex items-center gap-2">
              <TypeIcon type={detail?.type ?? ''} className="text-primary" />
              <Dialog.Title className={titleClass}>{detail?.title}</Dialog.Title>
            </div>
            <p className="text-xs text-muted-foreground">{detail?.time}</p>
            <Dialog.Description className={cn(descriptionClass, 'whitespace-pre-line')}>{detail?.description}</Dialog.Description>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </>
  );
}
