// The keyboard-wedge scanner: a device that types a code and Enter faster than any person.
// The listener watches the window's key presses ahead of other handlers and takes a burst of
// at least 4 characters, each within 50 ms of the one before, ended by Enter or Tab.

/** The longest gap between two keys of one scan. */
export const WEDGE_MAX_GAP_MS = 50;
export const WEDGE_MIN_LENGTH = 4;

export interface WedgeListenerOptions {
  onScan(code: string): void;
  /** When a key was pressed; by default the event's own time, which a busy page does not delay. */
  timeOf?: (event: KeyboardEvent) => number;
  /** Whether any dialog or alert dialog is open; key presses meanwhile are never a scan. */
  dialogOpen?: () => boolean;
}

function isEditable(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || element.isContentEditable;
}

export function anyDialogOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector('[role="dialog"], [role="alertdialog"], dialog[open]') !== null;
}

/** A key-press handler for the window's capture phase; one buffer per handler. */
export function createWedgeListener({ onScan, timeOf = (event) => event.timeStamp, dialogOpen = anyDialogOpen }: WedgeListenerOptions): (event: KeyboardEvent) => void {
  let buffer = '';
  let lastKeyAt = Number.NEGATIVE_INFINITY;

  return (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || isEditable(event.target) || dialogOpen()) {
      buffer = '';
      return;
    }
    const at = timeOf(event);
    const quick = at - lastKeyAt <= WEDGE_MAX_GAP_MS;
    if (event.key === 'Enter' || event.key === 'Tab') {
      const code = buffer;
      buffer = '';
      if (code.length >= WEDGE_MIN_LENGTH && quick) {
        event.preventDefault();
        event.stopPropagation();
        onScan(code);
      }
      return;
    }
    if (event.key.length > 1) {
      // Shift is how a scanner types capitals; every other named key ends a burst.
      if (event.key !== 'Shift') buffer = '';
      return;
    }
    buffer = quick ? buffer + event.key : event.key;
    lastKeyAt = at;
  };
}
