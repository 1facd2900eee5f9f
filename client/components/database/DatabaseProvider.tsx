import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { isOstra, useCore } from '../../lib/core';
import { APP_EVENTS, onAppEvent } from '../../lib/events/app-events';
import { toastTiming } from '../../lib/ui/toast-timing';
import type { ReadOnlyReason } from '../../lib/writer-lock';
import { DatabaseContext, type DatabaseState } from './database-context';
import { DatabaseErrorScreen } from './DatabaseErrorScreen';
import { DB_MESSAGES, DB_TOAST_MS, READ_ONLY_TOAST_INTERVAL_MS, createRateLimiter } from './messages';
import { ReadOnlyBanner, type HandoverState } from './ReadOnlyBanner';
import { openDatabaseOnce, type StartupTask } from './startup';
import { writerOf } from './writer';

function useOnline(): boolean {
  const [online, setOnline] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine));
  useEffect(() => {
    const update = () => setOnline(navigator.onLine);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

/** Opens the local database, reports its state through `useDatabase`, and turns its events into toasts. */
export function DatabaseProvider({ children, tasks }: { children?: ReactNode; tasks?: readonly StartupTask[] }) {
  const core = useCore();
  const writer = writerOf(core);
  const isOstraApp = isOstra();
  const online = useOnline();
  const [isReady, setReady] = useState(false);
  const [error, setError] = useState<Error | null>(null);
  const [isWriter, setWriter] = useState(true);
  const [reason, setReason] = useState<ReadOnlyReason>(null);
  const [handover, setHandover] = useState<HandoverState>('idle');
  // Only a tab that showed itself read-only announces that it can save now; the first grant of
  // the lock at start-up is no news.
  const shownReadOnly = useRef(false);

  useEffect(() => {
    let live = true;
    openDatabaseOnce(core, tasks).then(
      () => {
        if (!live) return;
        setReady(true);
        setWriter(writer.isWriterTab());
        setReason(writer.readOnlyReason());
      },
      (failure: Error) => live && setError(failure),
    );
    return () => {
      live = false;
    };
  }, [core, writer, tasks]);

  useEffect(() => {
    const offRole = writer.onWriterTabChange((nowWriter) => {
      setWriter(nowWriter);
      setReason(writer.readOnlyReason());
      if (nowWriter) {
        setHandover('idle');
        if (!shownReadOnly.current) return;
        shownReadOnly.current = false;
        toast.success(DB_MESSAGES.becameWriter, toastTiming(DB_TOAST_MS.becameWriter));
      }
    });
    const offFailure = writer.onPromotionFailed(() => {
      setReason(writer.readOnlyReason());
      setHandover('offer-force');
      toast.error(DB_MESSAGES.promotionFailed, toastTiming(DB_TOAST_MS.promotionFailed));
    });
    return () => {
      offRole();
      offFailure();
    };
  }, [writer]);

  useEffect(() => {
    const mayToastReadOnly = createRateLimiter(READ_ONLY_TOAST_INTERVAL_MS);
    const offBlocked = onAppEvent(APP_EVENTS.dbReadOnlyWriteBlocked, () => {
      if (mayToastReadOnly()) {
        toast.error(DB_MESSAGES.readOnlyWriteBlocked, toastTiming(DB_TOAST_MS.readOnlyWriteBlocked));
      }
    });
    const offSaveFailed = onAppEvent(APP_EVENTS.dbSaveFailed, () => {
      toast.error(DB_MESSAGES.saveFailed, { id: 'db-save-failed', ...toastTiming(DB_TOAST_MS.saveFailed) });
    });
    return () => {
      offBlocked();
      offSaveFailed();
    };
  }, []);

  // The desktop page is the only writer there is: it never shows the banner.
  const isReadOnlyTab = !isOstraApp && isReady && !isWriter;
  useEffect(() => {
    if (isReadOnlyTab) shownReadOnly.current = true;
  }, [isReadOnlyTab]);
  const value = useMemo<DatabaseState>(
    () => ({ isReady, isOffline: !online, isOstraApp, isReadOnlyTab, error }),
    [isReady, online, isOstraApp, isReadOnlyTab, error],
  );

  if (error) return <DatabaseErrorScreen error={error} />;

  async function useThisWindow() {
    setHandover('requesting');
    let outcome: string;
    try {
      outcome = await writer.requestWriterHandoff();
    } catch (failure) {
      console.error('[DB] Writer hand-over request failed', failure);
      outcome = 'failed';
    }
    // On "acked" the promotion arrives as a role change.
    if (outcome !== 'acked') setHandover('offer-force');
  }

  async function forceTakeover() {
    setHandover('forcing');
    let took = false;
    try {
      took = await writer.forceWriterTakeover();
    } catch (failure) {
      console.error('[DB] Forced writer takeover failed', failure);
    }
    if (!took) {
      setHandover('offer-force');
      toast.error(DB_MESSAGES.takeoverFailed, toastTiming(DB_TOAST_MS.takeoverFailed));
    }
  }

  return (
    <DatabaseContext.Provider value={value}>
      {isReadOnlyTab ? (
        <ReadOnlyBanner reason={reason} state={handover} onUseThisWindow={useThisWindow} onForceTakeover={forceTakeover} />
      ) : null}
      {children}
    </DatabaseContext.Provider>
  );
}
