import { get, set } from 'idb-keyval';
import { createCoreClient, type CoreClient, type CoreClientOptions } from './client';
import { migrateLegacyImage } from './database-open';
import { installExitFlush } from './exit-flush';
import { pageLocalStorage } from './local-storage';
import { getOstraInternals } from './mode';
import type { UnreadableImageNotice } from './protocol';
import { initWriterLock, writerTabOver } from '../writer-lock';
import { createDesktopTransport } from './transports/desktop';
import { canShareMemory, createSharedCallBuffer } from './shared-calls';
import { createWorkerTransport, startCoreWorker } from './transports/worker';

export interface StartCoreOptions extends Pick<CoreClientOptions, 'onTables' | 'onEvents' | 'onCrashes'> {
  /** The stored image did not open and was set aside; a new database was opened. */
  onUnreadableImage?: (notice: UnreadableImageNotice) => void;
  /** This tab reloaded the image another tab saved: every cached read is stale. */
  onDatabaseReloaded?: () => void;
}

/** The page's core: the host's native core on the desktop, the worker in a browser. */
export function startCore({ onTables, onEvents, onCrashes, onUnreadableImage, onDatabaseReloaded }: StartCoreOptions): CoreClient {
  const storage = pageLocalStorage();
  const bridge = getOstraInternals();
  if (bridge) {
    return createCoreClient({ transport: createDesktopTransport(bridge), onTables, onEvents, onCrashes, open: { storage } });
  }
  const transport = createWorkerTransport(startCoreWorker(), {
    // Where the page may share memory with the worker, calls cross through it.
    sharedCalls: canShareMemory() ? createSharedCallBuffer() : undefined,
    onNotice: (notice) => {
      if (notice.kind === 'events') onEvents?.(notice.events);
      else onUnreadableImage?.(notice);
    },
  });
  // Started before any call is sent, so the worker hears "not the writer" before it opens.
  let client: CoreClient | null = null;
  const lock = initWriterLock({
    setRole: (writer) => void transport.control?.('setWriter', writer),
    rehydrate: async () => {
      const reloaded = (await transport.control?.('rehydrate')) === true;
      if (reloaded) onDatabaseReloaded?.();
      return reloaded;
    },
    beforeHandoffSave: async () => (client ? client.saveDatabase() : false),
  });
  client = createCoreClient({
    transport,
    onTables,
    onEvents,
    onCrashes,
    // The worker reads the image only once the legacy copy has been moved.
    open: { storage, prepare: () => migrateLegacyImage(storage, { get, set }) },
    writer: writerTabOver(lock),
  });
  const started = client;
  installExitFlush(() => started.flushUnpersisted());
  return started;
}
