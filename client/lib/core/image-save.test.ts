import { afterEach, describe, expect, it } from 'vitest';
import { createImageSaver, serveImageSaves } from './image-save';
import { StaleWriterError } from './image-store';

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
    const save = connect(async (image, epoch) => void stored.push({ bytes: [...image], epoch }));
    const image = new Uint8Array([1, 2, 3]);
    await save(image, 7);
    expect(stored).toEqual([{ bytes: [1, 2, 3], epoch: 7 }]);
    // Moved, not cloned: this side no longer holds the bytes.
    expect(image.buffer.byteLength).toBe(0);
  });

  it('copies a view of part of a buffer instead of moving the whole buffer', async () => {
    const stored: number[][] = [];
    const save = connect(async (image) => void stored.push([...image]));
    const whole = new Uint8Array([9, 1, 2, 9]);
    await save(whole.subarray(1, 3));
    expect(stored).toEqual([[1, 2]]);
    expect([...whole]).toEqual([9, 1, 2, 9]);
  });

  it.each([
    ['a former writer', new StaleWriterError(), StaleWriterError, 'StaleWriterError'],
    ['a full disk', new DOMException('The quota has been exceeded.', 'QuotaExceededError'), Error, 'QuotaExceededError'],
  ])('reports %s as the store failed, by name and message', async (_case, failure, type, name) => {
    const save = connect(() => Promise.reject(failure));
    const error = await save(new Uint8Array([1])).then(
      () => null,
      (caught: unknown) => caught,
    );
    expect(error).toBeInstanceOf(type);
    expect((error as Error).name).toBe(name);
    expect((error as Error).message).toBe(failure.message);
  });
});
