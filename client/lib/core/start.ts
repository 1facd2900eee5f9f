import { createCoreClient, type CoreClient, type CoreClientOptions } from './client';
import { getOstraInternals } from './mode';
import { createDesktopTransport } from './transports/desktop';
import { createWorkerTransport, startCoreWorker } from './transports/worker';

/** The page's core: the host's native core on the desktop, the worker in a browser. */
export function startCore(listeners: Omit<CoreClientOptions, 'transport'>): CoreClient {
  const bridge = getOstraInternals();
  const transport = bridge ? createDesktopTransport(bridge) : createWorkerTransport(startCoreWorker());
  return createCoreClient({ transport, ...listeners });
}
