import { TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../ui/button';
import { Spinner } from '../ui/spinner';
import { resetAppData } from './reset-app-data';

/** The screen that replaces the client after an interface crash. */
export function ErrorScreen({ message, reload }: { message: string; reload: () => void }) {
  const [armed, setArmed] = useState(false);
  const [resetting, setResetting] = useState(false);

  return (
    <main
      id="error-screen"
      className="flex min-h-dvh items-center justify-center bg-background px-4 pt-[calc(var(--ostra-top)+24px)] pb-[calc(var(--ostra-bottom)+24px)]"
    >
      <div className="grid w-full max-w-lg gap-5 rounded-2xl border border-border bg-card p-8 text-card-foreground shadow-xl">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-destructive/10 text-destructive">
          <TriangleAlert className="size-6" />
        </div>
        <div className="grid gap-2">
          <h1 className="font-display text-2xl font-semibold">Something Went Wrong</h1>
          <p className="text-sm text-muted-foreground">The application encountered an unexpected interface crash:</p>
          <pre className="overflow-x-auto rounded-lg bg-muted px-3 py-2 font-mono text-xs whitespace-pre-wrap">{message}</pre>
        </div>
        <Button onClick={reload}>Reload Application</Button>
        {armed ? (
          <div role="alert" className="grid gap-3 rounded-xl border border-destructive/40 bg-destructive/5 p-4 text-sm">
            <p>
              This <strong>deletes all data stored on this device</strong>, including any sales, stock changes and counts that have
              not yet synced to the cloud. Those are not recoverable. Try reloading first, and only reset if support has told you
              to.
            </p>
            <div className="flex flex-wrap gap-2">
              <Button
                variant="destructive"
                disabled={resetting}
                onClick={() => {
                  setResetting(true);
                  void resetAppData(reload);
                }}
              >
                {resetting ? <Spinner /> : null}
                Delete local data and reset
              </Button>
              <Button variant="outline" disabled={resetting} onClick={() => setArmed(false)}>
                Keep my data
              </Button>
            </div>
          </div>
        ) : (
          <button
            type="button"
            onClick={() => setArmed(true)}
            className="cursor-pointer justify-self-center text-sm text-muted-foreground underline underline-offset-4 hover:text-destructive"
          >
            Reset App Data
          </button>
        )}
      </div>
    </main>
  );
}
