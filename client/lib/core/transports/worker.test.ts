import { describe, expect, it } from 'vitest';
import { createCoreClient } from '../client';
import { CORE_BAD_ANSWER, CORE_UNAVAILABLE, CoreError } from '../errors';
import type { WorkerRequest } from '../protocol';
import { createSharedCallReceiver } from '../shared-calls';
import { createWorkerTransport, type WorkerPort } from './worker';

/** A stand-in worker that records requests and lets the test reply in any order. */
function fakeWorker() {
  const listeners: Record<string, Array<(event: never) => void>> = {};
  const sent: WorkerRequest[] = [];
  const port = {
    postMessage: (message: WorkerRequest) => void sent.push(message),
    addEventListener: (type: string, listener: (event: never) => void) => {
      (listeners[type] ??= []).push(listener);
    },
  } as WorkerPort;
  const emit = (type: string, event: unknown) => listeners[type]?.forEach((l) => l(event as never));
  return { port, sent, emit };
}

describe('worker transport', () => {
  it('matches replies to requests by id, whatever their order', async () => {
    const worker = fakeWorker();
    const core = createCoreClient({ transport: createWorkerTransport(worker.port) });
    const first = core.call('getSystemConfig', ['a']);
    const second = core.call('getSystemConfig', ['b']);
    const [a, b] = worker.sent;
    expect(a?.id).not.toBe(b?.id);
    // The arguments cross as the JSON text the core reads.
    expect(a).toMatchObject({ op: 'getSystemConfig', argsText: '["a"]' });
    worker.emit('message', { data: { id: b!.id, answer: JSON.stringify({ result: 'B', tables: [], events: [] }) } });
    worker.emit('message', { data: { id: a!.id, answer: JSON.stringify({ result: 'A', tables: [], events: [] }) } });
    await expect(Promise.all([first, second])).resolves.toEqual(['A', 'B']);
  });

  it('turns a failure answer into a CoreError', async () => {
    const worker = fakeWorker();
    const core = createCoreClient({ transport: createWorkerTransport(worker.port) });
    const pending = core.call('setSystemConfig', ['a', 1]);
    worker.emit('message', { data: { id: worker.sent[0]!.id, answer: JSON.stringify({ error: 'Too long.', code: 'TOO_LONG' }) } });
    await expect(pending).rejects.toMatchObject({ message: 'Too long.', code: 'TOO_LONG' });
  });

  it('reads the answer text with its tables and events, failures too, and an unreadable text as a failure', async () => {
    const worker = fakeWorker();
    const seen: unknown[] = [];
    const core = createCoreClient({
      transport: createWorkerTransport(worker.port),
      onTables: (tables) => seen.push(['tables', tables]),
      onEvents: (events) => seen.push(['events', events]),
    });
    const refused = core.call('setSystemConfig', ['a', 'é ✓']);
    const event = { name: 'tavim_db_read_only_write_blocked', detail: { op: 'setSystemConfig' } };
    const text = JSON.stringify({ error: 'This tab is read-only: «é ✓».', code: 'READ_ONLY_TAB', tables: ['system_configs'], events: [event] });
    worker.emit('message', { data: { id: worker.sent[0]!.id, answer: text } });
    await expect(refused).rejects.toMatchObject({ message: 'This tab is read-only: «é ✓».', code: 'READ_ONLY_TAB' });
    expect(seen).toEqual([['tables', ['system_configs']], ['events', [event]]]);

    const garbled = core.call('getSystemConfig', ['a']);
    worker.emit('message', { data: { id: worker.sent[1]!.id, answer: '{"result": ' } });
    await expect(garbled).rejects.toMatchObject({ code: CORE_BAD_ANSWER });
  });

  it('ignores messages that are not replies or answer nothing pending', async () => {
    const worker = fakeWorker();
    const core = createCoreClient({ transport: createWorkerTransport(worker.port) });
    const pending = core.call('getSystemConfig', ['a']);
    worker.emit('message', { data: 'hello' });
    worker.emit('message', { data: { id: 999, answer: JSON.stringify({ result: 'stray', tables: [], events: [] }) } });
    worker.emit('message', { data: { id: worker.sent[0]!.id, answer: JSON.stringify({ result: 'mine', tables: [], events: [] }) } });
    await expect(pending).resolves.toBe('mine');
  });

  it('fails waiting and later calls when the worker dies', async () => {
    const worker = fakeWorker();
    const core = createCoreClient({ transport: createWorkerTransport(worker.port) });
    const waiting = core.call('getSystemConfig', ['a']);
    const original = console.error;
    console.error = () => undefined;
    worker.emit('error', new Event('error'));
    console.error = original;
    await expect(waiting).rejects.toBeInstanceOf(CoreError);
    await expect(waiting).rejects.toMatchObject({ code: CORE_UNAVAILABLE });
    await expect(core.call('getSystemConfig', ['b'])).rejects.toMatchObject({ code: CORE_UNAVAILABLE });
    expect(worker.sent).toHaveLength(1);
  });

  it('sends a call through shared memory when nothing else is awaited, in the order calls were made', async () => {
    const worker = fakeWorker();
    const buffer = new SharedArrayBuffer(4096);
    const core = createCoreClient({ transport: createWorkerTransport(worker.port, { sharedCalls: buffer }) });
    const slot = createSharedCallReceiver(buffer);
    // The slot goes first, before any request.
    expect(worker.sent[0]).toEqual({ sharedCalls: buffer, watchAsleep: false });
    const first = core.call('getSystemConfig', ['a']);
    // The worker is not watching: it is rung.
    expect(worker.sent[1]).toEqual({ ring: true });
    // Made while the first is awaited: a message.
    const second = core.call('getSystemConfig', ['b']);
    expect(worker.sent[2]).toMatchObject({ op: 'getSystemConfig', argsText: '["b"]' });
    const taken = slot.take();
    expect(taken).toMatchObject({ op: 'getSystemConfig', argsText: '["a"]' });
    expect(slot.answer(JSON.stringify({ result: 'A', tables: [], events: [] }))).toBe('collect');
    // A collect for any other call reads nothing.
    worker.emit('message', { data: { collect: taken!.id + 100 } });
    worker.emit('message', { data: { collect: taken!.id } });
    await expect(first).resolves.toBe('A');
    worker.emit('message', { data: { id: (worker.sent[2] as WorkerRequest).id, answer: JSON.stringify({ result: 'B', tables: [], events: [] }) } });
    await expect(second).resolves.toBe('B');

    // An answer too long for the slot comes as a reply, and frees the slot.
    const third = core.call('getSystemConfig', ['c']);
    const call = slot.take();
    expect(slot.answer(JSON.stringify({ result: 'x'.repeat(5000) }))).toBe('too-large');
    worker.emit('message', { data: { id: call!.id, answer: JSON.stringify({ result: 'C', tables: [], events: [] }) } });
    await expect(third).resolves.toBe('C');
    const fourth = core.call('getSystemConfig', ['d']);
    const next = slot.take();
    expect(next).toMatchObject({ argsText: '["d"]' });
    slot.answer(JSON.stringify({ result: 'D', tables: [], events: [] }));
    worker.emit('message', { data: { collect: next!.id } });
    await expect(fourth).resolves.toBe('D');
  });
});
