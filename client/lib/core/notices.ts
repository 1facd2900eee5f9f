// Database notices the user must see (an unreadable saved image set aside). A tiny store
// outside React, since the worker may report before the first render.
import { useSyncExternalStore } from 'react';
import type { UnreadableImageNotice } from './protocol';

let notices: readonly UnreadableImageNotice[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly UnreadableImageNotice[]) {
  notices = next;
  for (const listener of listeners) listener();
}

export function reportDatabaseNotice(notice: UnreadableImageNotice): void {
  publish([...notices, notice]);
}

export function dismissDatabaseNotice(notice: UnreadableImageNotice): void {
  publish(notices.filter((n) => n !== notice));
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function useDatabaseNotices(): readonly UnreadableImageNotice[] {
  return useSyncExternalStore(subscribe, () => notices);
}
