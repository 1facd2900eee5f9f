import { UserPlus, X } from 'lucide-react';
import { useState } from 'react';
import type { RecentUser } from '../../lib/auth/session';
import { cn } from '../../lib/ui/cn';
import { Button, ConfirmDialog } from '../ui';

const TILE_COLOURS = [
  'bg-sky-600',
  'bg-emerald-600',
  'bg-amber-600',
  'bg-rose-600',
  'bg-violet-600',
  'bg-teal-600',
] as const;

export function initialsOf(user: Pick<RecentUser, 'first_name' | 'last_name' | 'username'>): string {
  const letters = `${user.first_name?.[0] ?? ''}${user.last_name?.[0] ?? ''}` || (user.username?.[0] ?? '?');
  return letters.toUpperCase();
}

function isMac(): boolean {
  return (globalThis.navigator?.userAgent ?? '').includes('Mac');
}

/** The quick-login tiles of the users this device remembers. */
export function UserSelection({
  recentUsers,
  onSelect,
  onRemove,
  onLoginAsOther,
  onSetUpNewDevice,
}: {
  recentUsers: RecentUser[];
  onSelect: (user: RecentUser) => void;
  onRemove?: (user: RecentUser) => void;
  onLoginAsOther: () => void;
  onSetUpNewDevice?: () => void;
}) {
  const [removing, setRemoving] = useState<RecentUser | null>(null);
  const single = recentUsers.length === 1;

  return (
    <div className="flex flex-col gap-5">
      <div className="text-center">
        <h1 className="text-2xl font-semibold">{single ? 'Welcome Back' : "Who's clocking in?"}</h1>
        {single && <p className="text-sm text-muted-foreground">Select your profile to continue</p>}
        <p className="mt-1 text-xs text-muted-foreground">Tip: press {isMac() ? '⌘L' : 'Ctrl+L'} anytime to lock the app instantly.</p>
      </div>
      <ul className="grid grid-cols-2 gap-3 sm:grid-cols-3">
        {recentUsers.map((user, index) => (
          <li key={user.id} className="relative">
            <button
              type="button"
              onClick={() => onSelect(user)}
              className="flex w-full flex-col items-center gap-2 rounded-2xl border border-border p-4 hover:bg-accent"
            >
              <span
                className={cn(
                  'flex size-12 items-center justify-center rounded-full text-lg font-semibold text-white',
                  TILE_COLOURS[index % TILE_COLOURS.length],
                )}
              >
                {initialsOf(user)}
              </span>
              <span className="font-medium">{user.first_name || user.username}</span>
              <span className="text-xs capitalize text-muted-foreground">{(user.role ?? '').replace(/_/g, ' ')}</span>
            </button>
            {onRemove && (
              <button
                type="button"
                aria-label={`Remove ${user.first_name || user.username} from this device`}
                onClick={() => setRemoving(user)}
                className="absolute right-1 top-1 rounded-full p-1 text-muted-foreground hover:bg-accent"
              >
                <X className="size-4" aria-hidden />
              </button>
            )}
          </li>
        ))}
        <li>
          <button
            type="button"
            onClick={onLoginAsOther}
            className="flex h-full w-full flex-col items-center justify-center gap-2 rounded-2xl border border-dashed border-border p-4 hover:bg-accent"
          >
            <UserPlus className="size-6" aria-hidden />
            <span className="font-medium">Someone else</span>
          </button>
        </li>
      </ul>
      {onSetUpNewDevice && (
        <div className="text-center text-sm text-muted-foreground">
          <p>Not setting up for these accounts?</p>
          <Button variant="ghost" onClick={onSetUpNewDevice}>
            Set Up as New Device
          </Button>
        </div>
      )}
      <ConfirmDialog
        open={removing !== null}
        onOpenChange={(open) => !open && setRemoving(null)}
        title="Remove from this screen"
        description={`Remove ${removing?.first_name || removing?.username}'s quick-login tile from this device? Their account stays active - they can still sign back in with their username and PIN, and they'll reappear here after that.`}
        confirmLabel="Remove"
        onConfirm={() => {
          if (removing) onRemove?.(removing);
          setRemoving(null);
        }}
      />
    </div>
  );
}
