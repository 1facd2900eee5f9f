import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronDown, Plus } from 'lucide-react';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { FleetFormDialog } from '../../components/layout';
import { ConfirmDialog } from '../../components/ui';
import { hasActiveStockAdjustmentDraft, hasActiveStockAuditCount, useAuth } from '../../lib/auth';
import { APP_NAME } from '../../lib/constants/app';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { syncRunner, useStore } from '../../lib/store';
import { storeSwitchWarning, type SwitchWarning } from './rules';

const nameOf = (store: Row | null | undefined) => (typeof store?.name === 'string' ? store.name : '');
const itemClass = 'flex cursor-pointer items-center gap-2 rounded-md px-2 py-2 text-sm outline-none data-[highlighted]:bg-muted';

/** The store name; for an administrator, a menu to switch stores or register one. */
export function StoreSwitcher() {
  const core = useCore();
  const queryClient = useQueryClient();
  const { isAdmin } = useAuth();
  const { storeProfile, availableStores, activeStoreId, switchStore } = useStore();
  const [pending, setPending] = useState<{ storeId: string; warning: SwitchWarning } | null>(null);
  const [fleetOpen, setFleetOpen] = useState(false);
  const currentName = nameOf(storeProfile) || APP_NAME;

  if (!isAdmin) {
    return (
      <span id="store-switcher" className="truncate text-sm font-medium text-muted-foreground">
        {currentName}
      </span>
    );
  }

  const stores = availableStores.length > 0 ? availableStores : storeProfile ? [storeProfile] : [];

  async function choose(storeId: string) {
    if (storeId === activeStoreId) return;
    const [audit, adjustment] = await Promise.all([
      hasActiveStockAuditCount(core, activeStoreId).catch(() => false),
      hasActiveStockAdjustmentDraft(core, activeStoreId).catch(() => false),
    ]);
    const warning = storeSwitchWarning(audit, adjustment, nameOf(storeProfile));
    if (warning) setPending({ storeId, warning });
    else await switchStore(storeId);
  }

  async function registered(created: boolean) {
    if (!created) return;
    const refreshLists = () => queryClient.invalidateQueries({ predicate: (query) => query.meta?.tables instanceof Array && (query.meta.tables as string[]).includes('stores') });
    await refreshLists();
    if (!(globalThis.navigator?.onLine ?? true)) return;
    const result = await syncRunner().sync().catch(() => null);
    if (result?.success) await refreshLists();
  }

  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" id="store-switcher" className="inline-flex min-w-0 items-center gap-1 rounded-md px-1 text-sm font-medium text-muted-foreground hover:bg-muted">
            <span className="truncate">{currentName}</span>
            <ChevronDown aria-hidden className="size-3.5 shrink-0" />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="start" sideOffset={6} className="z-50 min-w-56 rounded-xl border border-border bg-card p-1 text-card-foreground shadow-xl">
            {stores.map((store) => (
              <DropdownMenu.Item key={String(store.id)} className={itemClass} data-store-id={String(store.id)} onSelect={() => void choose(String(store.id))}>
                <span className="flex-1 truncate">{nameOf(store) || APP_NAME}</span>
                {store.id === activeStoreId ? <Check aria-hidden className="size-4 text-primary" /> : null}
              </DropdownMenu.Item>
            ))}
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <DropdownMenu.Item className={itemClass} onSelect={() => setFleetOpen(true)}>
              <Plus aria-hidden className="size-4" />
              Create new store
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(open) => !open && setPending(null)}
        title={pending?.warning.title ?? ''}
        description={pending?.warning.description}
        confirmLabel="Switch Store"
        cancelLabel="Stay Here"
        variant="default"
        onConfirm={async () => {
          const target = pending?.storeId;
          setPending(null);
          if (target) await switchStore(target);
        }}
      />
      <FleetFormDialog isOpen={fleetOpen} onOpenChange={setFleetOpen} activeStoreId={activeStoreId} onSuccess={(created) => void registered(created)} />
    </>
  );
}
