// The core worker behind the app's own transport, for checks and benchmarks that call through it:
// the shared slot where the page may share memory, unless the address asks for messages only
// (?messages), which tells the two apart on the same page.
import { canShareMemory, createSharedCallBuffer } from '../../lib/core/shared-calls';
import { createWorkerTransport, startCoreWorker } from '../../lib/core/transports/worker';

const worker = startCoreWorker();
const messagesOnly = new URLSearchParams(location.search).has('messages');
const transport = createWorkerTransport(worker, {
  sharedCalls: canShareMemory() && !messagesOnly ? createSharedCallBuffer() : undefined,
});
Object.assign(globalThis, { __coreWorker: { worker, transport, shared: canShareMemory() && !messagesOnly } });
