import { DatabaseZap } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';
import { useCore } from '../../lib/core';
import { toastTiming } from '../../lib/ui/toast-timing';
import { AppToaster } from '../frame/AppToaster';
import { Button } from '../ui/button';
import { ConfirmDialog } from '../ui/confirm-dialog';
import { DB_MESSAGES, DB_TOAST_MS } from './messages';
import { discardOf } from './writer';

export const RESET_DIALOG = {
  title: 'Reset all local data?',
  description:
    "This deletes this device's local database and signs you out. A copy of the unreadable database is kept on this device so support can recover it, and anything already synced will come back from the cloud after you sign in again. Anything that never synced will be lost.",
} as const;

/** Shown instead of the whole client when the local database could not be opened. */
export function DatabaseErrorScreen({ error, reload = () => window.location.reload() }: { error: Error; reload?: () => void }) {
  const core = useCore();
  const [confirming, setConfirming] = useState(false);

  async function reset() {
    try {
      const discard = discardOf(core);
      if (!discard) throw new Error('This build cannot discard the local database.');
      await discard();
    } catch (failure) {
      console.error('[DB] Failed to discard the local database during reset', failure);
      toast.error(DB_MESSAGES.discardFailed, toastTiming(DB_TOAST_MS.discardFailed));
      throw failure;
    }
    try {
      localStorage.clear();
    } catch (failure) {
      console.error('[DB] Failed to clear local storage during reset', failure);
    }
    reload();
  }

  return (
    <main
      id="database-error"
      className="flex min-h-dvh items-center justify-center bg-background px-4 pt-[calc(var(--ostra-top)+24px)] pb-[calc(var(--ostra-bottom)+24px)]"
    >
      <div className="grid w-full max-w-lg gap-5 rounded-2xl border border-border bg-card p-8 text-card-foreground shadow-xl">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-destructive/10 text-destructive">
          <DatabaseZap className="size-6" />
        </div>
        <div className="grid gap-2">
          <h1 className="font-display text-2xl font-semibold">Database Error</h1>
          <p className="text-sm text-muted-foreground">
            Tavimor encountered a critical error while setting up your local database:
          </p>
          <pre className="overflow-x-auto rounded-lg bg-muted px-3 py-2 font-mono text-xs whitespace-pre-wrap">
            <code>{error.message}</code>
          </pre>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button onClick={reload}>Retry Connection</Button>
          <Button variant="outline" onClick={() => setConfirming(true)}>
            Reset App Data
          </Button>
        </div>
      </div>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={RESET_DIALOG.title}
        description={RESET_DIALOG.description}
        confirmLabel="Reset App Data"
        cancelLabel="Cancel"
        onConfirm={reset}
      />
      <AppToaster />
    </main>
  );
}
