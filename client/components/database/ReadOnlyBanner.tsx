import { Lock } from 'lucide-react';
import type { ReadOnlyReason } from '../../lib/writer-lock';
import { DB_MESSAGES } from './messages';

export type HandoverState = 'idle' | 'requesting' | 'offer-force' | 'forcing';

/** Where no hand-over can help: the browser cannot coordinate tabs at all. */
export function cannotCoordinate(reason: ReadOnlyReason): boolean {
  return reason === 'no-locks' || reason === 'lock-failed';
}

export function bannerText(reason: ReadOnlyReason): string {
  if (reason === 'no-locks') return DB_MESSAGES.bannerNoLocks;
  if (reason === 'lock-failed') return DB_MESSAGES.bannerLockFailed;
  return DB_MESSAGES.banner;
}

const BANNER_HEIGHT = 'min-h-10';

/** The amber strip of a read-only tab, with its hand-over or takeover action. */
export function ReadOnlyBanner({
  reason,
  state,
  onUseThisWindow,
  onForceTakeover,
}: {
  reason: ReadOnlyReason;
  state: HandoverState;
  onUseThisWindow: () => void;
  onForceTakeover: () => void;
}) {
  const forcing = state === 'offer-force' || state === 'forcing';
  const button = forcing
    ? {
        id: 'read-only-force',
        busy: state === 'forcing',
        onClick: onForceTakeover,
        label: state === 'forcing' ? DB_MESSAGES.takingOver : DB_MESSAGES.forceTakeover,
      }
    : {
        id: 'read-only-handover',
        busy: state === 'requesting',
        onClick: onUseThisWindow,
        label: state === 'requesting' ? DB_MESSAGES.askingOtherWindow : DB_MESSAGES.useThisWindow,
      };
  const action = cannotCoordinate(reason) ? null : (
    <button
      key={button.id}
      type="button"
      id={button.id}
      disabled={button.busy}
      onClick={button.onClick}
      className="shrink-0 cursor-pointer rounded-md border border-warning-foreground/30 bg-warning-foreground/10 px-3 py-1 text-xs font-semibold hover:bg-warning-foreground/20 disabled:cursor-default disabled:opacity-60"
    >
      {button.label}
    </button>
  );
  return (
    <>
      <div
        id="read-only-banner"
        role="status"
        data-reason={reason ?? ''}
        data-state={state}
        className={`fixed inset-x-0 top-[var(--ostra-top)] z-[90] flex ${BANNER_HEIGHT} items-center gap-3 bg-warning px-4 py-1.5 text-sm text-warning-foreground shadow-sm`}
      >
        <Lock aria-hidden className="size-4 shrink-0" />
        <p className="min-w-0 flex-1 leading-snug">{bannerText(reason)}</p>
        {action}
      </div>
      {/* Keeps the page's top clear of the strip. */}
      <div aria-hidden className={`${BANNER_HEIGHT} invisible px-4 py-1.5 text-sm leading-snug`}>
        <p className="pr-48">{bannerText(reason)}</p>
      </div>
    </>
  );
}
