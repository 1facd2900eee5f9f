// A thread asleep while the message it waits for is on its way takes tens of microseconds to
// wake when it arrives (more on a virtual machine, where the wake crosses the hypervisor), and
// then runs on cold caches. A call to the core worker takes a few hundred microseconds, so that
// wake is a large share of it. The waiting side keeps itself busy instead, with tiny tasks of
// its own, for at most a short while; whatever else is due (input, rendering, the awaited
// message) runs between them as usual.

/**
 * Whether the core worker may wait busily for the page here: only with three cores or more.
 * With two, the page and the worker each keeping one busy leave the browser's other threads
 * (the save worker storing an image among them) none, and each call then waits for the system
 * to hand a core back: over a millisecond on such a machine. The page may still wait busily
 * for its answer while the worker computes it.
 */
export function canWaitBusily(): boolean {
  const cores = (globalThis as { navigator?: { hardwareConcurrency?: number } }).navigator?.hardwareConcurrency;
  return cores === undefined || cores >= 3;
}

/**
 * Returns `request()`: runs `onTurn` once the event loop has run the tasks queued before it,
 * however often it was requested meanwhile.
 */
export function createTurnSignal(onTurn: () => void): { request(): void } {
  let channel: MessageChannel | null = null;
  let requested = false;
  return {
    request() {
      if (requested || typeof MessageChannel !== 'function') return;
      if (!channel) {
        channel = new MessageChannel();
        channel.port1.onmessage = () => {
          requested = false;
          onTurn();
        };
        // Node keeps a process running while a port listens; pages and workers have no such rule.
        (channel.port1 as { unref?: () => void }).unref?.();
      }
      requested = true;
      channel.port2.postMessage(null);
    },
  };
}

/**
 * Returns `stayAwake(forMs)`: keeps this thread busy until `forMs` from now, or until
 * `stillWaiting` says nothing is awaited any more, whichever comes first.
 */
export function createStayAwake(stillWaiting: () => boolean): (forMs: number) => void {
  if (typeof MessageChannel !== 'function') return () => undefined;
  let until = 0;
  const tick = createTurnSignal(() => {
    if (stillWaiting() && performance.now() < until) tick.request();
  });
  return (forMs) => {
    until = Math.max(until, performance.now() + forMs);
    tick.request();
  };
}
