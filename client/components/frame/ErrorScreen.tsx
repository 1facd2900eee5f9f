import { TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../ui/button';
import { Spinner } from '../ui/spinner';
import { FatalScreen } from './FatalScreen';
import { resetAppData } from './reset-app-data';

/** The screen that replaces the client after an interface crash. */
export function ErrorScreen({ message, reload }: { message: string; reload: () => void }) {
  const [armed, setArmed] = useState(false);
  const [resetting, setResetting] = useState(false);

  return (
    <FatalScreen
      id="error-screen"
      icon={<TriangleAlert className="size-6" />}
      title="Something Went Wrong"
      lead="The application encountered an unexpected interface crash:"
      message={message}
    >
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
    </FatalScreen>
  );
}
