import { Worker } from 'node:worker_threads';
import { describe, expect, it } from 'vitest';
import { createSharedCallReceiver, createSharedCallSender } from './shared-calls';

// Both sides on one thread: the page's watch cannot see an answer made after it, so these
// follow the paths where the page has stopped watching, and the slot's rules.
function slot(bytes = 4096) {
  const buffer = new SharedArrayBuffer(bytes);
  let rings = 0;
  const page = createSharedCallSender(buffer, () => void (rings += 1));
  const worker = createSharedCallReceiver(buffer);
  return { page, worker, rings: () => rings };
}

describe('shared call slot', () => {
  it('carries a call and its answer, text beyond ASCII included', () => {
    const { page, worker, rings } = slot();
    expect(page.send(7, 'insert', '["customers",{"first_name":"Zoë 🧾"}]', 0)).toBe('later');
    // The worker was not watching: it hears of the call by a ring.
    expect(rings()).toBe(1);
    expect(worker.hasCall()).toBe(true);
    expect(worker.take()).toEqual({ id: 7, op: 'insert', argsText: '["customers",{"first_name":"Zoë 🧾"}]' });
    // Taken once: a second ring finds nothing to answer twice.
    expect(worker.take()).toBeNull();
    // The page no longer watches, so the worker must send "collect".
    expect(worker.answer('{"result":"née ✓"}')).toBe('collect');
    expect(page.collect(8)).toBeNull();
    expect(page.collect(7)).toBe('{"result":"née ✓"}');
    // Read once; the slot is free for the next call.
    expect(page.collect(7)).toBeNull();
    expect(page.send(9, 'getSystemConfig', '["k"]', 0)).toBe('later');
  });

  it('does not ring a worker that watches the slot, and answers a watching page in the slot', () => {
    const { page, worker, rings } = slot();
    expect(worker.setAwake(true)).toBe(false);
    // The page watches for a moment; the answer cannot come on this thread meanwhile.
    expect(page.send(1, 'getSystemConfig', '["k"]', 0.2)).toBe('later');
    expect(rings()).toBe(0);
    // A call that came while the worker said it watched is reported as it stops watching.
    expect(worker.setAwake(false)).toBe(true);
    expect(worker.take()?.op).toBe('getSystemConfig');
  });

  it('refuses a call while the slot is taken, and one that does not fit', () => {
    const { page, worker } = slot(256);
    expect(page.send(1, 'getSystemConfig', '["k"]', 0)).toBe('later');
    expect(page.send(2, 'getSystemConfig', '["k"]', 0)).toBe('unsent');
    worker.take();
    worker.answer('{"result":1}');
    expect(page.collect(1)).toBe('{"result":1}');
    expect(page.send(3, 'insert', JSON.stringify(['notes', { text: 'x'.repeat(300) }]), 0)).toBe('unsent');
    // Multi-byte text that fits by its length but not by its bytes.
    expect(page.send(4, 'insert', JSON.stringify(['notes', { text: '€'.repeat(100) }]), 0)).toBe('unsent');
    expect(worker.hasCall()).toBe(false);
  });

  it('copies an answer from the bytes the core wrote when given, and checks their length too', () => {
    const { page, worker } = slot(256);
    page.send(1, 'getSystemConfig', '["k"]', 0);
    worker.take();
    const text = '{"result":"née ✓"}';
    expect(worker.answer(text, new TextEncoder().encode(text))).toBe('collect');
    expect(page.collect(1)).toBe(text);
    page.send(2, 'getSystemConfig', '["k"]', 0);
    worker.take();
    expect(worker.answer('{}', new Uint8Array(300))).toBe('too-large');
  });

  it('sends an answer that does not fit as a message, then frees the slot', () => {
    const { page, worker } = slot(256);
    page.send(1, 'getProducts', '[1,50]', 0);
    worker.take();
    expect(worker.answer(JSON.stringify({ result: 'y'.repeat(400) }))).toBe('too-large');
    expect(page.collect(1)).toBeNull();
    expect(page.send(2, 'getSystemConfig', '["k"]', 0)).toBe('unsent');
    page.release();
    expect(page.send(2, 'getSystemConfig', '["k"]', 0)).toBe('later');
  });

  it('lets a worker that watches asleep sleep until a call comes, and wakes it when one does', async () => {
    const { page, worker } = slot();
    // Nothing comes: it sleeps its time out.
    expect(worker.waitForCall(5)).toBe(false);
    // Another thread asleep on the slot, as the worker waits where cores are few.
    const buffer = new SharedArrayBuffer(4096);
    const sleeper = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       const words = new Int32Array(workerData, 0, 8);
       parentPort.postMessage('asleep');
       parentPort.postMessage(Atomics.wait(words, 0, 0, 20000));`,
      { eval: true, workerData: buffer },
    );
    const told: unknown[] = [];
    const woken = new Promise((resolve) =>
      sleeper.on('message', (message) => {
        told.push(message);
        if (told.length === 2) resolve(message);
      }),
    );
    await new Promise((resolve) => sleeper.once('message', resolve));
    await new Promise((resolve) => setTimeout(resolve, 100));
    const sender = createSharedCallSender(buffer, () => undefined);
    expect(sender.send(1, 'getSystemConfig', '["k"]', 0)).toBe('later');
    // Woken by the call, not by its 20 seconds running out.
    expect(await woken).toBe('ok');
    await sleeper.terminate();
    // A call already waiting: no sleep at all.
    page.send(2, 'getSystemConfig', '["k"]', 0);
    expect(worker.waitForCall(10_000)).toBe(true);
  });
});
