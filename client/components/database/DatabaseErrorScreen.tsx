import { DatabaseZap } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';
import { useCore } from '../../lib/core';
import { toastTiming } from '../../lib/ui/toast-timing';
import { AppToaster } from '../frame/AppToaster';
import { FatalScreen } from '../frame/FatalScreen';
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
    <FatalScreen
      id="database-error"
      icon={<DatabaseZap className="size-6" />}
      title="Database Error"
      lead="Tavimor encountered a critical error while setting up your local database:"
      message={<code>{error.message}</code>}
      beside={
        <>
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
        </>
      }
    >
      <div className="flex flex-wrap gap-2">
        <Button onClick={reload}>Retry Connection</Button>
        <Button variant="outline" onClick={() => setConfirming(true)}>
          Reset App Data
        </Button>
      </div>
    </FatalScreen>
  );
}
