import type { StoredUser } from '../../lib/storage/keys';

/** "pharmacy_admin" → "Pharmacy Admin". */
export function formatRole(role: string | null | undefined): string {
  return (role ?? '')
    .replace(/_/g, ' ')
    .split(' ')
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(' ');
}

/** The signed-in user's initial, first name (or user name) and role. */
export function UserProfileBadge({ user }: { user: Pick<StoredUser, 'first_name' | 'username' | 'role'> | null }) {
  if (!user) return null;
  const name = user.first_name || user.username || '';
  return (
    <div className="flex items-center gap-2">
      <span className="flex size-8 items-center justify-center rounded-full bg-primary text-sm font-semibold text-primary-foreground">
        {name.charAt(0).toUpperCase()}
      </span>
      <span className="grid leading-tight">
        <span className="text-sm font-medium">{name}</span>
        <span className="text-xs text-muted-foreground">{formatRole(user.role)}</span>
      </span>
    </div>
  );
}
