// After a backup file is restored the till holds its data but no cloud token: one notice,
// once per mount, points the user to linking again.
import { useEffect, useRef } from 'react';
import { toast } from 'sonner';
import { getToken } from '../api/token';
import { STORAGE_KEYS } from '../storage/keys';

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function markRestoredForCloudLinkNotice(): void {
  try {
    session()?.setItem(STORAGE_KEYS.justRestored, '1');
  } catch {
    // Without session storage there is simply no notice.
  }
}

/** Reads and clears the flag: true when it was set and the till is not linked. */
export function consumePostRestoreCloudLinkNotice(isLinked: boolean): boolean {
  let wasSet = false;
  try {
    wasSet = session()?.getItem(STORAGE_KEYS.justRestored) === '1';
    session()?.removeItem(STORAGE_KEYS.justRestored);
  } catch {
    return false;
  }
  return wasSet && !isLinked;
}

export const POST_RESTORE_NOTICE = {
  title: "Your data is back, but this device isn't linked to cloud sync yet.",
  description:
    "Local restore doesn't carry your cloud login along with it. Re-link your cloud account to resume automatic backups and sync.",
  action: 'Link Tavimor Cloud',
  durationMs: 20_000,
} as const;

export function usePostRestoreCloudLinkNotice({ onLinkCloud }: { onLinkCloud(): void }): void {
  const shown = useRef(false);
  const onLink = useRef(onLinkCloud);
  onLink.current = onLinkCloud;
  useEffect(() => {
    if (shown.current) return;
    shown.current = true;
    if (!consumePostRestoreCloudLinkNotice(getToken() !== null)) return;
    toast.warning(POST_RESTORE_NOTICE.title, {
      description: POST_RESTORE_NOTICE.description,
      duration: POST_RESTORE_NOTICE.durationMs,
      action: { label: POST_RESTORE_NOTICE.action, onClick: () => onLink.current() },
    });
  }, []);
}
