// Who this device remembers: the stored user, the page session's signed-in flag and the
// quick-login tiles of recent users. Storage failures never stop a sign-in.
import { readKey, removeKey, STORAGE_KEYS, writeJson, type StoredUser } from '../storage/keys';

export const SESSION_FLAG_KEY = 'tavim_session_authenticated';
export const MAX_RECENT_USERS = 5;

export interface RecentUser {
  id: string;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  role: string | null;
  last_login: string;
}

function sessionStore(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function hasSessionFlag(): boolean {
  try {
    return sessionStore()?.getItem(SESSION_FLAG_KEY) === '1';
  } catch {
    return false;
  }
}

export function setSessionFlag(): void {
  try {
    sessionStore()?.setItem(SESSION_FLAG_KEY, '1');
  } catch {
    // A page without session storage locks at its next load; nothing else depends on it.
  }
}

export function clearSessionFlag(): void {
  try {
    sessionStore()?.removeItem(SESSION_FLAG_KEY);
  } catch {
    // As above.
  }
}

function isStoredUser(value: unknown): value is StoredUser {
  return typeof value === 'object' && value !== null && typeof (value as StoredUser).id === 'string';
}

/** The remembered user; a value that cannot be read is removed and the device starts signed out. */
export function readStoredUser(): StoredUser | null {
  const text = readKey(STORAGE_KEYS.user);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (isStoredUser(parsed)) return parsed;
  } catch {
    // Falls through to the clean-up below.
  }
  console.warn('Clearing a corrupted saved user session');
  removeKey(STORAGE_KEYS.user);
  return null;
}

export function readRecentUsers(): RecentUser[] {
  const text = readKey(STORAGE_KEYS.recentUsers);
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((entry): entry is RecentUser => isStoredUser(entry)) : [];
  } catch {
    return [];
  }
}

const sameUsername = (a: string | null, b: string | null) => (a ?? '').toLowerCase() === (b ?? '').toLowerCase();

/** Puts the user first, drops other entries with the same username (any case), keeps five. */
export function rememberRecentUser(user: StoredUser, now: Date = new Date()): RecentUser[] {
  const entry: RecentUser = {
    id: user.id,
    first_name: user.first_name,
    last_name: user.last_name,
    username: user.username,
    role: user.role,
    last_login: now.toISOString(),
  };
  const others = readRecentUsers().filter((recent) => recent.id !== user.id && !sameUsername(recent.username, user.username));
  const next = [entry, ...others].slice(0, MAX_RECENT_USERS);
  writeJson(STORAGE_KEYS.recentUsers, next);
  return next;
}

export function forgetRecentUser(id: string): RecentUser[] {
  const next = readRecentUsers().filter((recent) => recent.id !== id);
  writeJson(STORAGE_KEYS.recentUsers, next);
  return next;
}
