// A thread asleep while the message it waits for is on its way takes tens of microseconds to
// wake when it arrives (more on a virtual machine, where the wake crosses the hypervisor), and
// then runs on cold caches. A call to the core worker takes a few hundred microseconds, so that
// wake is a large share of it. The waiting side keeps itself busy instead, with tiny tasks of
// its own, for at most a short while; whatever else is due (input, rendering, the awaited
// message) runs between them as usual.

/**
 * Returns `stayAwake(forMs)`: keeps this thread busy until `forMs` from now, or until
 * `stillWaiting` says nothing is awaited any more, whichever comes first.
 */
export function createStayAwake(stillWaiting: () => boolean): (forMs: number) => void {
  if (typeof MessageChannel !== 'function') return () => undefined;
  let channel: MessageChannel | null = null;
  let until = 0;
  let busy = false;
  const tick = () => {
    if (stillWaiting() && performance.now() < until) channel?.port2.postMessage(null);
    else busy = false;
  };
  return (forMs) => {
    until = Math.max(until, performance.now() + forMs);
    if (busy) return;
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = tick;
      // Node keeps a process running while a port listens; pages and workers have no such rule.
      (channel.port1 as { unref?: () => void }).unref?.();
    }
    busy = true;
    channel.port2.postMessage(null);
  };
}
