// Storing the database image from a thread of its own. Storing clones the whole image on the
// thread that calls IndexedDB, which would hold up every write arriving meanwhile; so the core
// worker moves (never copies) each image to the save worker, which stores it under the same
// writer check. Stores begin in the order they are asked for, so an older image never lands
// after a newer one.
import { StaleWriterError } from './image-store';

export interface ImageSaveRequest {
  id: number;
  image: Uint8Array;
  epoch?: number;
}

export interface ImageSaveReply {
  id: number;
  /** Absent when the image was stored. */
  error?: { name: string; message: string };
}

interface SavePort {
  postMessage(message: ImageSaveRequest, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<ImageSaveReply>) => void): void;
  addEventListener(type: 'error', listener: (event: Event) => void): void;
}

function asError(reply: NonNullable<ImageSaveReply['error']>): Error {
  if (reply.name === 'StaleWriterError') return new StaleWriterError();
  const error = new Error(reply.message);
  error.name = reply.name;
  return error;
}

/** The image's own buffer when it can be moved whole; otherwise a copy that can. */
function movable(image: Uint8Array): Uint8Array {
  const whole = image.byteOffset === 0 && image.byteLength === image.buffer.byteLength && image.buffer instanceof ArrayBuffer;
  return whole ? image : image.slice();
}

/**
 * A `save` that hands each image to `port` (the save worker). Once the worker fails, the saves
 * under way fail and later ones use `fallback` on this thread, so saving never stops.
 */
export function createImageSaver(port: SavePort, fallback: (image: Uint8Array, epoch?: number) => Promise<void>) {
  const waiting = new Map<number, { resolve: () => void; reject: (error: Error) => void }>();
  let nextId = 1;
  let broken = false;

  port.addEventListener('message', (event) => {
    const reply = event.data;
    const entry = waiting.get(reply.id);
    if (!entry) return;
    waiting.delete(reply.id);
    if (reply.error) entry.reject(asError(reply.error));
    else entry.resolve();
  });
  port.addEventListener('error', (event) => {
    broken = true;
    const failure = new Error(`The save worker stopped: ${(event as ErrorEvent).message ?? 'unknown error'}`);
    for (const entry of waiting.values()) entry.reject(failure);
    waiting.clear();
  });

  return function save(image: Uint8Array, epoch?: number): Promise<void> {
    if (broken) return fallback(image, epoch);
    const id = nextId++;
    const moved = movable(image);
    return new Promise<void>((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      port.postMessage({ id, image: moved, epoch }, [moved.buffer]);
    });
  };
}

/** The save worker's side: stores each image it is handed and answers how it went. */
export function serveImageSaves(
  scope: { addEventListener(type: 'message', listener: (event: MessageEvent<ImageSaveRequest>) => void): void; postMessage(reply: ImageSaveReply): void },
  save: (image: Uint8Array, epoch?: number) => Promise<void>,
) {
  scope.addEventListener('message', (event) => {
    const { id, image, epoch } = event.data;
    // Called at once, not after the previous store ends: IndexedDB runs the transactions of
    // one connection in the order they were begun.
    save(image, epoch).then(
      () => scope.postMessage({ id }),
      (error: unknown) => {
        const name = error instanceof Error || error instanceof DOMException ? error.name : 'Error';
        const message = error instanceof Error || error instanceof DOMException ? error.message : String(error);
        scope.postMessage({ id, error: { name, message } });
      },
    );
  });
}
