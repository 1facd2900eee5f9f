// Sign-in with a username (or e-mail) and a four-digit PIN against the local users, with the
// fall-backs of a linked till: one sync, then the cloud password check. Every attempt is
// counted in the core before any PIN is compared, and cleared again on success, so a tab that
// cannot write, a reloaded page or cleared browser storage gains an attacker nothing.
import { isUnreachable } from '../api/errors';
import type { LoginAnswer } from '../api/types';
import { unreachableMessage } from '../api/unreachable';
import type { CoreClient } from '../core';
import type { UserCandidate } from '../core/operations';
import type { StoredUser } from '../storage/keys';
import { SYNC_ALREADY_IN_PROGRESS, type SyncRunner } from '../store/sync';
import type { ClearDraftsOptions } from './drafts';
import { looksLikeCompleteEmail } from './email';
import { lockedOutMessage } from './lockout';
import { constantTimeEqual, needsPinRehash } from './pin';

export const DEFAULT_ADMIN_USER = {
  id: 'default-admin',
  first_name: 'Default',
  last_name: 'Admin',
  username: 'admin',
  role: 'admin',
} as const;

export const AMBIGUOUS_MATCH_MESSAGE =
  'This username and PIN match staff at more than one store on this device. Contact your admin to use a unique username, or sign in from a device scoped to a single store.';
export const OFFLINE_CLOUD_PASSWORD_MESSAGE =
  'Offline: To sign in with a cloud password, connect to the internet. Otherwise, enter your 4-digit PIN.';
export const ADMIN_ACCESS_OFFLINE_MESSAGE = 'Admin access needs an internet connection.';
export const ADMIN_ACCESS_UNAVAILABLE_MESSAGE = 'Admin access to this till is not available in this version.';

const SYNC_RETRY_GAP_MS = 10_000;
const SYNC_WAIT_POLL_MS = 150;
const SYNC_WAIT_LIMIT_MS = 8_000;

export interface LoginDeps {
  core: CoreClient;
  cloudLogin(email: string, password: string): Promise<LoginAnswer>;
  getToken(): string | null;
  setToken(token: string): void;
  sync: SyncRunner;
  isOnline(): boolean;
  now(): number;
  sleep(ms: number): Promise<void>;
  pinMatches(pin: string, stored: string | null | undefined): Promise<boolean>;
  hashPin(pin: string): Promise<string>;
  defaultAdminPin: string;
  /** Cancels running queries and clears the query cache. */
  resetQueries(): Promise<void>;
  clearLocalDrafts(options: ClearDraftsOptions): Promise<void>;
  /** The user signed in before this attempt, if any. */
  previousUserId(): string | null;
  /** Makes the user the signed-in one everywhere the shell keeps it. */
  establishSession(user: StoredUser): Promise<void> | void;
}

export function createLogin(deps: LoginDeps) {
  const { core } = deps;
  // One timestamp for the whole page: the sync fall-back runs at most every ten seconds.
  let lastSyncAttempt = Number.NEGATIVE_INFINITY;
  // One attempt at a time, so the count always comes before the comparison it pays for.
  let queue: Promise<unknown> = Promise.resolve();

  async function audit(action: string, recordId: string, details: Record<string, unknown>) {
    try {
      await core.call('logAction', [action, 'users', recordId, details]);
    } catch {
      // An audit row that cannot be written never stops a sign-in.
    }
  }

  async function matching(candidates: UserCandidate[], pin: string): Promise<UserCandidate[]> {
    const matches: UserCandidate[] = [];
    for (const candidate of candidates) if (await deps.pinMatches(pin, candidate.pin)) matches.push(candidate);
    return matches;
  }

  async function syncOnceThenWait() {
    try {
      const result = await deps.sync.sync();
      if (!result.success && result.error === SYNC_ALREADY_IN_PROGRESS) {
        for (let waited = 0; deps.sync.isSyncRunning() && waited < SYNC_WAIT_LIMIT_MS; waited += SYNC_WAIT_POLL_MS)
          await deps.sleep(SYNC_WAIT_POLL_MS);
      }
    } catch {
      // A failed sync only means the local rows are what they were.
    }
  }

  function sessionUser(row: UserCandidate | StoredUser, typed: string): StoredUser {
    return {
      id: row.id,
      first_name: row.first_name ?? '',
      last_name: row.last_name ?? '',
      username: row.username ?? '',
      email: row.email ?? (typed.includes('@') ? typed : null),
      role: row.role ?? '',
      store_id: row.store_id ?? null,
    };
  }

  async function signIn(user: StoredUser, typed: string, options: { freshStart: boolean }) {
    if (options.freshStart) {
      // Sent without waiting: the core takes it before anything the cleared cache reads again.
      const storeSet = user.store_id ? core.call('setActiveStoreId', [user.store_id]) : null;
      await deps.resetQueries();
      await storeSet;
      const previous = deps.previousUserId();
      if (previous && previous !== user.id) await deps.clearLocalDrafts({ preserveStoreAudit: true });
    }
    await deps.establishSession(user);
    // Both sent before the signed-in screen's reads, which would otherwise queue ahead of the
    // second in the core and hold the unlock back; the core still runs them in this order.
    await Promise.all([audit('LOGIN', user.id, { username: user.username }), core.call('recordLoginSuccess', [typed])]);
  }

  async function attempt(identifier: string, pin?: string): Promise<boolean> {
    // Only the set-up flow signs in without a PIN, through its own entry point.
    if (!pin) return false;
    const typed = identifier.trim();

    // The lock-out check, the count and the candidates go in one breath: the core answers in
    // order, so the lock is known before the count and the count before any comparison. A
    // locked-out identifier is not counted again: the core refuses to count it.
    const checking = core.call('checkLoginLockout', [typed]);
    const counting = core.call('recordLoginFailure', [typed]);
    const reading = core.call('getUsersByUsernameOrEmail', [typed]);
    counting.catch(() => undefined);
    reading.catch(() => undefined);
    const lock = await checking;
    if (lock.locked) throw new Error(lockedOutMessage(lock.remainingMs));
    // Counted before any comparison; a tab that cannot write fails here with the core's sentence.
    const counted = await counting;
    if (!counted.counted) throw new Error(lockedOutMessage(counted.remainingMs));

    let candidates = await reading;

    // An administrator's till session: twelve digits for an e-mail no local user holds.
    if (/^\d{12}$/.test(pin) && candidates.length === 0 && looksLikeCompleteEmail(typed)) {
      throw new Error(deps.isOnline() ? ADMIN_ACCESS_UNAVAILABLE_MESSAGE : ADMIN_ACCESS_OFFLINE_MESSAGE);
    }

    let matches = await matching(candidates, pin);
    let chosen: UserCandidate | StoredUser | undefined = matches[0];
    let cloudSignIn = false;

    if (matches.length === 0) {
      if (deps.getToken() && deps.isOnline() && deps.now() - lastSyncAttempt > SYNC_RETRY_GAP_MS) {
        lastSyncAttempt = deps.now();
        await syncOnceThenWait();
        candidates = await core.call('getUsersByUsernameOrEmail', [typed]);
        matches = await matching(candidates, pin);
        chosen = matches[0];
      }
      if (matches.length === 0 && typed.includes('@')) {
        if (deps.isOnline()) {
          let answer: LoginAnswer | null = null;
          try {
            answer = await deps.cloudLogin(typed, pin);
          } catch (error) {
            // A cloud that never answered has not refused the password: say which one it was.
            if (isUnreachable(error)) throw new Error(unreachableMessage());
            answer = null;
          }
          if (answer?.token && answer.user) {
            deps.setToken(answer.token);
            void deps.sync.sync().catch(() => undefined);
            cloudSignIn = true;
            candidates = await core.call('getUsersByUsernameOrEmail', [typed]);
            const [first = '', ...rest] = (answer.user.name ?? '').trim().split(/\s+/).filter(Boolean);
            chosen = candidates[0] ?? {
              id: String(answer.user.id),
              first_name: first || 'User',
              last_name: rest.join(' '),
              username: typed.split('@')[0] ?? '',
              email: typeof answer.user.email === 'string' ? answer.user.email : typed,
              // A cloud answer without a role grants none.
              role: typeof answer.user.role === 'string' ? answer.user.role : '',
              store_id: null,
            };
          }
        } else if (pin.length > 4) {
          throw new Error(OFFLINE_CLOUD_PASSWORD_MESSAGE);
        }
      }
    }

    if (chosen || candidates.length > 0) {
      if (matches.length > 1) {
        const matchedStoreIds = matches.map((match) => match.store_id ?? '').join(',');
        await audit('LOGIN_FAILED', typed, { username: typed, reason: 'ambiguous_multi_store_match', matchedStoreIds });
        throw new Error(AMBIGUOUS_MATCH_MESSAGE);
      }
      if (!chosen) {
        await audit('LOGIN_FAILED', typed, { username: typed, reason: 'invalid_pin' });
        return false;
      }
      if (!cloudSignIn && 'pin' in chosen && needsPinRehash(chosen.pin)) {
        const id = chosen.id;
        void deps
          .hashPin(pin)
          .then((hash) => core.call('migrateLegacyPinToHash', [id, hash]))
          .catch(() => undefined);
      }
      await signIn(sessionUser(chosen, typed), typed, { freshStart: true });
      return true;
    }

    // The built-in first-run administrator, only on a device that never held another user.
    if (typed.toLowerCase() === DEFAULT_ADMIN_USER.username && constantTimeEqual(pin, deps.defaultAdminPin)) {
      try {
        await core.call('createDefaultAdmin', [{ pin: await deps.hashPin(pin) }]);
      } catch (error) {
        if ((error as { code?: string }).code !== 'DEFAULT_ADMIN_BLOCKED') throw error;
        await audit('LOGIN_FAILED', typed, { username: typed, reason: 'default_admin_blocked_users_exist' });
        return false;
      }
      await signIn({ ...DEFAULT_ADMIN_USER, email: null, store_id: null }, typed, { freshStart: false });
      return true;
    }
    return false;
  }

  function queued<T>(step: () => Promise<T>): Promise<T> {
    const run = queue.then(step);
    queue = run.catch(() => undefined);
    return run;
  }

  function login(identifier: string, pin?: string): Promise<boolean> {
    return queued(() => attempt(identifier, pin));
  }

  /** Signs a local user in without a PIN; only `loginAfterCloudCheck` reaches it. */
  function signInCloudChecked(candidate: UserCandidate, email: string): Promise<void> {
    return queued(() => signIn(sessionUser(candidate, email), email, { freshStart: true }));
  }

  return Object.assign(login, { signInCloudChecked });
}
