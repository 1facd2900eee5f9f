// Shared looks of every dialog, drawer and panel, so they read as one family.
export const overlayClass =
  'fixed inset-0 z-50 bg-overlay';

export const dialogContentClass =
  'fixed left-1/2 top-[calc(50%+var(--ostra-top)/2)] z-50 flex max-h-[calc(100dvh-var(--ostra-top)-var(--ostra-bottom)-48px)] ' +
  'w-[calc(100vw-32px)] max-w-lg -translate-x-1/2 -translate-y-1/2 flex-col rounded-2xl border border-border bg-card ' +
  'text-card-foreground shadow-2xl outline-none';

export const drawerContentClass =
  'fixed inset-x-0 bottom-0 z-50 flex flex-col rounded-t-2xl border-t border-border bg-card text-card-foreground ' +
  'pb-[var(--ostra-bottom)] shadow-2xl outline-none';

export const titleClass = 'font-display text-lg font-semibold leading-tight';
export const descriptionClass = 'text-sm text-muted-foreground';
export const visuallyHidden = 'sr-only';
