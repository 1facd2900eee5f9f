// Linking a till to a cloud account: with the owner's e-mail and password, or with a one-time
// re-link code the owner issued. Used by the provider, the cloud-link dialog and set-up.
import { useMemo, useRef } from 'react';
import { apiClient } from '../api/client';
import { withNetworkRetry } from '../api/retry';
import { setToken } from '../api/token';
import type { LoginAnswer } from '../api/types';
import { cloudFailureMessage } from '../api/unreachable';
import { removeKey, setStoredUser, STORAGE_KEYS, type StoredUser } from '../storage/keys';
import { cloudUserIdFrom, tokenFrom } from './cloud-answers';

export interface CloudLinkResult {
  success: boolean;
  message: string;
}

/** A password link's answer, with the cloud user it proved (set-up signs that user in). */
export interface PasswordLinkResult extends CloudLinkResult {
  cloudUserId?: string;
}

export const INVALID_CREDENTIALS = 'Invalid credentials';
export const INVALID_RELINK_CODE = 'Invalid or expired code.';
const CONNECT_FAILED = 'Failed to connect to cloud';

export interface CloudLinkDeps {
  cloudLogin(email: string, password: string): Promise<LoginAnswer>;
  consumeRelinkCode(code: string): Promise<{ token: string }>;
  setToken(token: string): void;
  currentUser(): StoredUser | null;
  setUser(user: StoredUser): void;
  setIsCloudLinked(linked: boolean): void;
  setIsImpersonating(impersonating: boolean): void;
  retry?: <T>(fn: () => Promise<T>) => Promise<T>;
}

/** Blanks removed and upper case, as codes are issued. */
export function normaliseRelinkCode(code: string): string {
  return code.replace(/\s+/g, '').toUpperCase();
}

function failure(error: unknown): CloudLinkResult {
  return { success: false, message: cloudFailureMessage(error, CONNECT_FAILED) };
}

export function createCloudLink(deps: CloudLinkDeps) {
  const retry = deps.retry ?? withNetworkRetry;

  function linked(token: string) {
    deps.setToken(token);
    deps.setIsCloudLinked(true);
    removeKey(STORAGE_KEYS.impersonatedUser);
    deps.setIsImpersonating(false);
  }

  async function linkCloudAccount(email: string, password: string): Promise<PasswordLinkResult> {
    try {
      const user = deps.currentUser();
      if (user?.email && user.email.toLowerCase() !== email.trim().toLowerCase()) {
        return { success: false, message: `Account mismatch. This device is already linked to ${user.email}. Please use that account.` };
      }
      const answer = await retry(() => deps.cloudLogin(email.trim(), password));
      const token = tokenFrom(answer);
      const cloudUserId = cloudUserIdFrom(answer);
      if (!token || !cloudUserId) return { success: false, message: INVALID_CREDENTIALS };
      linked(token);
      if (user) {
        const updated = { ...user, email: email.trim() };
        deps.setUser(updated);
        setStoredUser(updated);
      }
      return { success: true, message: 'Cloud account linked successfully!', cloudUserId };
    } catch (error) {
      return failure(error);
    }
  }

  async function linkWithRelinkCode(code: string): Promise<CloudLinkResult> {
    try {
      const token = tokenFrom(await deps.consumeRelinkCode(normaliseRelinkCode(code)));
      if (!token) return { success: false, message: INVALID_RELINK_CODE };
      linked(token);
      return { success: true, message: 'Till re-linked to Tavimor Cloud!' };
    } catch (error) {
      return failure(error);
    }
  }

  return { linkCloudAccount, linkWithRelinkCode };
}

export interface UseCloudLinkProps {
  user: StoredUser | null;
  setUser(user: StoredUser): void;
  setIsCloudLinked(linked: boolean): void;
  setIsImpersonating(impersonating: boolean): void;
}

export function useCloudLink(props: UseCloudLinkProps) {
  const latest = useRef(props);
  latest.current = props;
  return useMemo(() => {
    const link = createCloudLink({
      cloudLogin: (email, password) => apiClient.login(email, password),
      consumeRelinkCode: (code) => apiClient.consumeRelinkCode(code),
      setToken,
      currentUser: () => latest.current.user,
      setUser: (user) => latest.current.setUser(user),
      setIsCloudLinked: (linked) => latest.current.setIsCloudLinked(linked),
      setIsImpersonating: (impersonating) => latest.current.setIsImpersonating(impersonating),
    });
    return {
      linkCloudAccount: async (email: string, password: string): Promise<CloudLinkResult> => {
        const { success, message } = await link.linkCloudAccount(email, password);
        return { success, message };
      },
      linkWithRelinkCode: link.linkWithRelinkCode,
    };
  }, []);
}
