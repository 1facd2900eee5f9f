import type { ReactNode } from 'react';

/** The card that stands in place of the whole client when it cannot go on: what failed, and the ways out. */
export function FatalScreen({
  id,
  icon,
  title,
  lead,
  message,
  children,
  beside,
}: {
  id: string;
  icon: ReactNode;
  title: string;
  lead: ReactNode;
  message: ReactNode;
  /** The card's actions, below the message. */
  children: ReactNode;
  /** Rendered after the card (dialogs, toasts). */
  beside?: ReactNode;
}) {
  return (
    <main
      id={id}
      className="flex min-h-dvh items-center justify-center bg-background px-4 pt-[calc(var(--ostra-top)+24px)] pb-[calc(var(--ostra-bottom)+24px)]"
    >
      <div className="grid w-full max-w-lg gap-5 rounded-2xl border border-border bg-card p-8 text-card-foreground shadow-xl">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-destructive/10 text-destructive">{icon}</div>
        <div className="grid gap-2">
          <h1 className="font-display text-2xl font-semibold">{title}</h1>
          <p className="text-sm text-muted-foreground">{lead}</p>
          <pre className="overflow-x-auto rounded-lg bg-muted px-3 py-2 font-mono text-xs whitespace-pre-wrap">{message}</pre>
        </div>
        {children}
      </div>
      {beside}
    </main>
  );
}
