import { useEffect, type ReactNode } from 'react';
import { isChunkLoadError, shouldReloadForChunkError } from '../../lib/frame/chunk-errors';
import { logFatalCrash } from '../../lib/frame/crash-log';

function messageOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value && typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return '';
}

/** What an uncaught error or rejection hands the crash log, or null when it is noise. */
export function crashPayload(errorOrReason: unknown, message: string | undefined): unknown {
  const subject = errorOrReason ?? message;
  const text = messageOf(errorOrReason) || message || '';
  // The browser's own layout warning, never a fault of ours.
  if (/^ResizeObserver loop/i.test(text)) return null;
  return subject ?? null;
}

function handle(errorOrReason: unknown, message: string | undefined, reload: () => void) {
  const payload = crashPayload(errorOrReason, message);
  if (payload === null) return;
  if (isChunkLoadError(payload) && shouldReloadForChunkError()) {
    reload();
    return;
  }
  logFatalCrash(payload);
}

/** Sends uncaught errors and rejections of the page to the crash log; children pass through. */
export function GlobalErrorListener({ children, reload = () => window.location.reload() }: { children?: ReactNode; reload?: () => void }) {
  useEffect(() => {
    const onError = (event: ErrorEvent) => handle(event.error, event.message, reload);
    const onRejection = (event: PromiseRejectionEvent) => handle(event.reason, undefined, reload);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, [reload]);
  return <>{children}</>;
}
