import { X } from 'lucide-react';
import { useState } from 'react';
import { cn } from '../../../lib/ui/cn';
import { isUrgent, useBroadcasts } from './notifications';

const TONES: Record<string, string> = {
  danger: 'bg-rose-600 text-white',
  warning: 'bg-amber-500 text-amber-950',
  success: 'bg-emerald-600 text-white',
};

// Dismissed for this page life only: a reload brings them back.
const dismissedThisPageLife = new Set<string>();

/** Urgent broadcasts above the page header, one at a time. */
export function AnnouncementBanner() {
  const broadcasts = useBroadcasts();
  const [, setVersion] = useState(0);
  const [index, setIndex] = useState(0);
  const shown = broadcasts.filter((broadcast) => isUrgent(broadcast.type) && !dismissedThisPageLife.has(broadcast.id));
  if (shown.length === 0) return null;
  const position = index < shown.length ? index : 0;
  const current = shown[position]!;

  function dismiss() {
    dismissedThisPageLife.add(current.id);
    setIndex(position >= shown.length - 1 ? 0 : position);
    setVersion((n) => n + 1);
  }

  return (
    <div id="announcement-banner" role="status" className={cn('flex items-center gap-3 px-4 py-2 text-sm', TONES[current.type] ?? 'bg-indigo-600 text-white')}>
      <p className="min-w-0 flex-1">
        <span className="font-semibold">{current.title}</span>
        <span aria-hidden> · </span>
        <span>{current.message}</span>
      </p>
      {shown.length > 1 ? (
        <span data-banner-position className="shrink-0 text-xs font-medium opacity-80">
          {position + 1} / {shown.length}
        </span>
      ) : null}
      <button type="button" aria-label="Dismiss announcement" onClick={dismiss} className="shrink-0 rounded p-1 hover:bg-black/10">
        <X aria-hidden className="size-4" />
      </button>
    </div>
  );
}

export function resetDismissedBroadcastsForTests(): void {
  dismissedThisPageLife.clear();
}
