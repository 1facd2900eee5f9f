// Permission checks for the signed-in user, answered at once from the key set the core
// computed for them. Until that answer is in, nothing is held: checks fail closed.
import type { GrantScope } from '../core/operations';
import { useAuth, type AuthContextValue } from './auth-context';

export type PermissionMode = 'any' | 'all';

export function holds(held: AuthContextValue['held'], userId: string | undefined, keys: string | readonly string[], mode: PermissionMode = 'any'): boolean {
  if (!held || !userId || held.userId !== userId) return false;
  if (held.everyKey) return true;
  const wanted = typeof keys === 'string' ? [keys] : keys;
  const has = (key: string) => held.keys.includes(key);
  return mode === 'all' ? wanted.every(has) : wanted.some(has);
}

export function useHasPermission(keys: string | readonly string[], mode: PermissionMode = 'any'): boolean {
  const { held, user } = useAuth();
  return holds(held, user?.id, keys, mode);
}

/** The signed-in user's group id; null while the held group was loaded for someone else. */
export function useOwnPermissionGroupId(): string | null {
  const { permissionGroup, user } = useAuth();
  if (!permissionGroup || !user || permissionGroup.userId !== user.id) return null;
  return permissionGroup.id;
}

const NO_SCOPE: GrantScope = { unrestricted: false, ownPermissions: [] };

export function useOwnGrantScope(): GrantScope {
  const { held, user } = useAuth();
  if (!held || !user || held.userId !== user.id) return NO_SCOPE;
  return held.grantScope;
}
