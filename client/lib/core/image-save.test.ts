import { afterEach, describe, expect, it } from 'vitest';
import { createImageSaver, serveImageSaves } from './image-save';
import { StaleWriterError, wholeImage } from './image-store';

const channels: MessageChannel[] = [];
afterEach(() => {
  for (const channel of channels.splice(0)) {
    channel.port1.close();
    channel.port2.close();
  }
});

/** A saver on one end of a real channel and the save worker's side on the other. */
function connect(save: (image: Uint8Array, epoch?: number) => Promise<void>) {
  const channel = new MessageChannel();
  channels.push(channel);
  const savers = channel.port1 as unknown as Parameters<typeof createImageSaver>[0];
  const serving = channel.port2 as unknown as Parameters<typeof serveImageSaves>[0];
  const saver = createImageSaver(savers, () => Promise.reject(new Error('no fallback expected')));
  serveImageSaves(serving, save);
  channel.port1.start();
  channel.port2.start();
  return saver;
}

describe('image saver', () => {
  it('moves the image to the saving side, which stores the same bytes with the writer number', async () => {
    const stored: Array<{ bytes: number[]; epoch?: number }> = [];
    const saver = connect(async (image, epoch) => void stored.push({ bytes: [...image], epoch }));
    const image = new Uint8Array([1, 2, 3]);
    await saver.save(image, 7);
    expect(stored).toEqual([{ bytes: [1, 2, 3], epoch: 7 }]);
    // Moved, not cloned: this side no longer holds the bytes.
    expect(image.buffer.byteLength).toBe(0);
  });

  it.each([
    ['stored', () => Promise.resolve()],
    ['refused', () => Promise.reject(new StaleWriterError())],
  ])('moves a view with its whole buffer, and gives the buffer back once the image is %s', async (_case, outcome) => {
    const seen: number[][] = [];
    const saver = connect((image) => {
      seen.push([...image]);
      return outcome();
    });
    const buffer = new ArrayBuffer(8);
    new Uint8Array(buffer).set([1, 2, 3, 4, 5]);
    await saver.save(new Uint8Array(buffer, 0, 3)).catch(() => undefined);
    // The saving side sees exactly the view's bytes, not the room after them.
    expect(seen).toEqual([[1, 2, 3]]);
    expect(buffer.byteLength).toBe(0);
    const back = saver.takeBuffer();
    expect(back?.byteLength).toBe(8);
    expect([...new Uint8Array(back!, 0, 5)]).toEqual([1, 2, 3, 4, 5]);
    // Taken once: the buffer is now the caller's alone.
    expect(saver.takeBuffer()).toBeNull();
  });

  it('once the save worker stops, fails the saves under way, stores on the fallback and promises no buffer', async () => {
    const listeners: Record<string, (event: never) => void> = {};
    const port = {
      postMessage: () => undefined,
      addEventListener: (type: string, listener: (event: never) => void) => void (listeners[type] = listener),
    } as unknown as Parameters<typeof createImageSaver>[0];
    const fallen: number[][] = [];
    const saver = createImageSaver(port, async (image) => void fallen.push([...image]));
    const underWay = saver.save(new Uint8Array([1]));
    expect(saver.takeBuffer()).toBeNull();
    listeners.error!({ message: 'crashed' } as never);
    await expect(underWay).rejects.toThrow('The save worker stopped: crashed');
    await saver.save(new Uint8Array([2]));
    expect(fallen).toEqual([[2]]);
    expect(saver.takeBuffer()).toBeUndefined();
  });

  it('stores a view as a value of its own length, so the stored image is exactly one image', () => {
    const image = new Uint8Array([7, 8, 9]);
    expect(wholeImage(image)).toBe(image);
    const view = new Uint8Array(new ArrayBuffer(16), 0, 3);
    view.set([7, 8, 9]);
    const stored = wholeImage(view);
    expect([...stored]).toEqual([7, 8, 9]);
    expect(stored.buffer.byteLength).toBe(3);
  });

  it.each([
    ['a former writer', new StaleWriterError(), StaleWriterError, 'StaleWriterError'],
    ['a full disk', new DOMException('The quota has been exceeded.', 'QuotaExceededError'), Error, 'QuotaExceededError'],
  ])('reports %s as the store failed, by name and message', async (_case, failure, type, name) => {
    const saver = connect(() => Promise.reject(failure));
    const error = await saver.save(new Uint8Array([1])).then(
      () => null,
      (caught: unknown) => caught,
    );
    expect(error).toBeInstanceOf(type);
    expect((error as Error).name).toBe(name);
    expect((error as Error).message).toBe(failure.message);
  });
});
