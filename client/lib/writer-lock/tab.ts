// The page's view of the writer lock while it is still starting: reads answer "not yet the
// writer", listeners are kept and attached once the lock is known.
import type { WriterTab } from './types';
import type { WriterLock } from './writer-lock';

export function writerTabOver(starting: Promise<WriterLock>): WriterTab {
  let lock: WriterLock | null = null;
  const roleListeners = new Set<(writer: boolean) => void>();
  const failureListeners = new Set<() => void>();
  starting.then(
    (ready) => {
      lock = ready;
      ready.onWriterTabChange((writer) => roleListeners.forEach((listener) => listener(writer)));
      ready.onPromotionFailed(() => failureListeners.forEach((listener) => listener()));
      // Listeners registered while starting hear the role the lock settled on.
      if (ready.isWriterTab()) roleListeners.forEach((listener) => listener(true));
    },
    (error: unknown) => console.error('[DB] Writer-lock coordination failed', error),
  );
  return {
    isWriterTab: () => lock?.isWriterTab() ?? false,
    readOnlyReason: () => (lock ? lock.readOnlyReason() : 'waiting'),
    onWriterTabChange(listener) {
      roleListeners.add(listener);
      return () => roleListeners.delete(listener);
    },
    onPromotionFailed(listener) {
      failureListeners.add(listener);
      return () => failureListeners.delete(listener);
    },
    async requestWriterHandoff() {
      return (await starting).requestWriterTakeover();
    },
    async forceWriterTakeover() {
      return (await starting).stealWriterLock();
    },
  };
}
