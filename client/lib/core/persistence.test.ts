import { describe, expect, it, vi } from 'vitest';
import { createImagePersistence, type ImagePersistenceOptions } from './persistence';
import type { CoreEvent } from './types';

/**
 * Persistence over a counter "image"; each store can be held open or made to fail, and the
 * background saves wait until the test runs them.
 */
function setUp(overrides: Partial<ImagePersistenceOptions> = {}) {
  let image = 0;
  let exports = 0;
  const deferred: Array<() => void> = [];
  const stored: number[] = [];
  const events: CoreEvent[] = [];
  const held: Array<() => void> = [];
  let holdStores = false;
  let failStores = false;
  let clock = 0;
  const persistence = createImagePersistence({
    store: async (bytes) => {
      if (holdStores) await new Promise<void>((done) => held.push(done));
      if (failStores) throw new Error('QuotaExceededError');
      stored.push(bytes[0]!);
    },
    exportImage: () => {
      exports += 1;
      return Uint8Array.of(image);
    },
    defer: (task) => deferred.push(task),
    isOpen: () => true,
    isWriter: () => true,
    emit: (event) => events.push(event),
    now: () => clock,
    ...overrides,
  });
  return {
    persistence,
    stored,
    events,
    held,
    write() {
      image += 1;
      persistence.noteWrite();
    },
    exports: () => exports,
    /** Runs the background saves due so far, as the event loop would once its queue drained. */
    runDeferred() {
      for (const task of deferred.splice(0)) task();
    },
    hold: (on: boolean) => void (holdStores = on),
    fail: (on: boolean) => void (failStores = on),
    at: (ms: number) => void (clock = ms),
  };
}

describe('image persistence', () => {
  it('refuses to save when closed or not the writer', async () => {
    for (const closed of [{ isOpen: () => false }, { isWriter: () => false }]) {
      const t = setUp(closed);
      t.write();
      await expect(t.persistence.saveDatabase()).resolves.toBe(false);
      expect(t.stored).toEqual([]);
      expect(t.persistence.hasUnpersistedWrites()).toBe(true);
    }
  });

  it('takes no snapshot for a write; the background save copies the image once for the writes queued together', async () => {
    const t = setUp();
    t.write();
    t.write();
    t.write();
    expect(t.exports()).toBe(0);
    expect(t.persistence.hasUnpersistedWrites()).toBe(true);
    t.runDeferred();
    await t.persistence.settled();
    expect(t.exports()).toBe(1);
    expect(t.stored).toEqual([3]);
    expect(t.persistence.hasUnpersistedWrites()).toBe(false);
  });

  it('keeps one store under way; writes made meanwhile go in one more store once it ends', async () => {
    const t = setUp();
    t.hold(true);
    t.write();
    t.runDeferred();
    await vi.waitFor(() => expect(t.held).toHaveLength(1));
    t.write();
    t.write();
    t.runDeferred();
    // The window stays open while the store runs: nothing more is copied.
    expect(t.exports()).toBe(1);
    t.hold(false);
    t.held[0]!();
    await vi.waitFor(() => expect(t.stored).toEqual([1]));
    t.runDeferred();
    await t.persistence.settled();
    expect(t.stored).toEqual([1, 3]);
    expect(t.exports()).toBe(2);
    expect(t.persistence.hasUnpersistedWrites()).toBe(false);
  });

  it('stores at exit without waiting for the store under way, and drops the older copy waiting for it', async () => {
    const t = setUp();
    t.hold(true);
    t.write();
    void t.persistence.saveDatabase();
    await vi.waitFor(() => expect(t.held).toHaveLength(1));
    t.write();
    const waiting = t.persistence.saveDatabase();  // its copy of 2 waits for the store of 1
    t.write();
    t.hold(false);
    const flushed = t.persistence.flush();
    // IndexedDB commits stores in the order they began; the copy of 2 is never stored after 3.
    await vi.waitFor(() => expect(t.stored).toEqual([3]));
    t.held[0]!();
    await expect(flushed).resolves.toBe(true);
    await expect(waiting).resolves.toBe(true);
    expect(t.stored).not.toContain(2);
    expect(t.exports()).toBe(3);
  });

  it('stores a burst of explicit saves as the first copy and the newest, and tells every caller', async () => {
    const t = setUp();
    t.hold(true);
    const saves: Array<Promise<boolean>> = [];
    for (let i = 0; i < 4; i++) {
      t.write();
      saves.push(t.persistence.saveDatabase());
    }
    await vi.waitFor(() => expect(t.held).toHaveLength(1));
    t.hold(false);
    t.held[0]!();
    await expect(Promise.all(saves)).resolves.toEqual([true, true, true, true]);
    expect(t.stored).toEqual([1, 4]);
    expect(t.persistence.hasUnpersistedWrites()).toBe(false);
  });

  it('makes no new copy for an explicit save whose state is already stored or on its way', async () => {
    const t = setUp();
    t.hold(true);
    t.write();
    t.runDeferred();
    await vi.waitFor(() => expect(t.held).toHaveLength(1));
    const save = t.persistence.saveDatabase();
    t.hold(false);
    t.held[0]!();
    await expect(save).resolves.toBe(true);
    await expect(t.persistence.saveDatabase()).resolves.toBe(true);
    expect(t.exports()).toBe(1);
    expect(t.stored).toEqual([1]);
  });

  it('does not retry a failed background save until something asks again', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const t = setUp();
    t.fail(true);
    t.write();
    t.runDeferred();
    await t.persistence.settled();
    t.runDeferred();
    await t.persistence.settled();
    expect(t.exports()).toBe(1);
    expect(t.events).toHaveLength(1);
    t.fail(false);
    t.write();
    t.runDeferred();
    await t.persistence.settled();
    expect(t.stored).toEqual([2]);
    spy.mockRestore();
  });

  it('answers false to callers whose state did not reach storage, and true once a later save does', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const t = setUp();
    t.fail(true);
    t.write();
    await expect(t.persistence.saveDatabase()).resolves.toBe(false);
    expect(t.persistence.hasUnpersistedWrites()).toBe(true);
    t.fail(false);
    await expect(t.persistence.saveDatabase()).resolves.toBe(true);
    expect(t.stored).toEqual([1]);
    expect(t.persistence.hasUnpersistedWrites()).toBe(false);
    expect(spy).toHaveBeenCalledWith('Failed to save DB to IndexedDB', expect.any(Error));
    spy.mockRestore();
  });

  it.each([
    { name: 'two minutes later', failuresAt: [0, 120_000], events: 1 },
    { name: 'exactly 300,000 ms later', failuresAt: [0, 300_000], events: 2 },
    { name: 'just past 300,000 ms', failuresAt: [0, 120_000, 300_001], events: 2 },
    { name: 'throttled from the last event, not the last failure', failuresAt: [0, 299_999, 300_000, 599_999, 600_000], events: 3 },
  ])('reports a failing store at most once per 300,000 ms: $name', async ({ failuresAt, events }) => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const t = setUp();
    t.fail(true);
    for (const at of failuresAt) {
      t.at(at);
      t.write();
      await t.persistence.saveDatabase();
    }
    expect(t.events).toHaveLength(events);
    expect(t.events[0]).toEqual({ name: 'tavim_db_save_failed', detail: { error: 'Error: QuotaExceededError' } });
    spy.mockRestore();
  });

});
