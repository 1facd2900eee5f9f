import { get, set } from 'idb-keyval';
import { createCoreClient, type CoreClient, type CoreClientOptions } from './client';
import { migrateLegacyImage } from './database-open';
import { installExitFlush } from './exit-flush';
import { pageLocalStorage } from './local-storage';
import { getOstraInternals } from './mode';
import type { UnreadableImageNotice } from './protocol';
import { createDesktopTransport } from './transports/desktop';
import { createWorkerTransport, startCoreWorker } from './transports/worker';

export interface StartCoreOptions extends Pick<CoreClientOptions, 'onTables' | 'onEvents'> {
  /** The stored image did not open and was set aside; a new database was opened. */
  onUnreadableImage?: (notice: UnreadableImageNotice) => void;
}

/** The page's core: the host's native core on the desktop, the worker in a browser. */
export function startCore({ onTables, onEvents, onUnreadableImage }: StartCoreOptions): CoreClient {
  const storage = pageLocalStorage();
  const bridge = getOstraInternals();
  if (bridge) {
    return createCoreClient({ transport: createDesktopTransport(bridge), onTables, onEvents, open: { storage } });
  }
  const transport = createWorkerTransport(startCoreWorker(), {
    onNotice: (notice) => {
      if (notice.kind === 'events') onEvents?.(notice.events);
      else onUnreadableImage?.(notice);
    },
  });
  const client = createCoreClient({
    transport,
    onTables,
    onEvents,
    // The worker reads the image only once the legacy copy has been moved.
    open: { storage, prepare: () => migrateLegacyImage(storage, { get, set }) },
  });
  installExitFlush(() => client.flushUnpersisted());
  return client;
}
