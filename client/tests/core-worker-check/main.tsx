// The core worker behind the app's own transport, for checks and benchmarks that call through it:
// the shared slot where the page may share memory, unless the address asks for messages only
// (?messages), which tells the two apart on the same page. ?watch=asleep or ?watch=busy sets how
// the worker watches the slot, which otherwise follows the machine's cores.
import { canShareMemory, createSharedCallBuffer } from '../../lib/core/shared-calls';
import { createWorkerTransport, startCoreWorker } from '../../lib/core/transports/worker';

const worker = startCoreWorker();
const query = new URLSearchParams(location.search);
const messagesOnly = query.has('messages');
const watch = query.get('watch');
const transport = createWorkerTransport(worker, {
  sharedCalls: canShareMemory() && !messagesOnly ? createSharedCallBuffer() : undefined,
  workerWatchesAsleep: watch === 'asleep' ? true : watch === 'busy' ? false : undefined,
});
Object.assign(globalThis, { __coreWorker: { worker, transport, shared: canShareMemory() && !messagesOnly } });
