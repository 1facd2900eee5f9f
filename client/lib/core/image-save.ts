// Storing the database image from a thread of its own. Storing clones the whole image on the
// thread that calls IndexedDB, which would hold up every write arriving meanwhile; so the core
// worker moves (never copies) each image to the save worker, which stores it under the same
// writer check. Stores begin in the order they are asked for, so an older image never lands
// after a newer one. Once stored (or refused), the image's buffer moves back, so the next
// image is copied into memory already in use rather than into new memory.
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
  /** The image's buffer, given back for the next image to be copied into. */
  buffer?: ArrayBuffer;
}

export interface ImageSaver {
  /** Stores `image`, taking its whole buffer: the caller no longer uses it. */
  save(image: Uint8Array, epoch?: number): Promise<void>;
  /**
   * A buffer given back by the save worker, now the caller's; null when none is here, and
   * undefined once none will come (the save worker stopped; images are stored on this thread).
   */
  takeBuffer(): ArrayBuffer | null | undefined;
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

/** The image with its own buffer, which moves whole (the view keeps its place in it); a copy when the buffer is shared. */
function movable(image: Uint8Array): Uint8Array<ArrayBuffer> {
  return image.buffer instanceof ArrayBuffer ? (image as Uint8Array<ArrayBuffer>) : image.slice();
}

/**
 * A `save` that hands each image to `port` (the save worker). Once the worker fails, the saves
 * under way fail and later ones use `fallback` on this thread, so saving never stops.
 */
export function createImageSaver(port: SavePort, fallback: (image: Uint8Array, epoch?: number) => Promise<void>): ImageSaver {
  const waiting = new Map<number, { resolve: () => void; reject: (error: Error) => void }>();
  let nextId = 1;
  let broken = false;
  // One buffer is kept: the largest given back, so a growing image still fits.
  let spare: ArrayBuffer | null = null;

  port.addEventListener('message', (event) => {
    const reply = event.data;
    if (reply.buffer && reply.buffer.byteLength > (spare?.byteLength ?? 0)) spare = reply.buffer;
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

  return {
    save(image, epoch) {
      if (broken) return fallback(image, epoch);
      const id = nextId++;
      const moved = movable(image);
      return new Promise<void>((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        port.postMessage({ id, image: moved, epoch }, [moved.buffer]);
      });
    },
    takeBuffer() {
      if (broken) return undefined;
      const taken = spare;
      spare = null;
      return taken;
    },
  };
}

/** The save worker's side: stores each image it is handed and answers how it went. */
export function serveImageSaves(
  scope: {
    addEventListener(type: 'message', listener: (event: MessageEvent<ImageSaveRequest>) => void): void;
    postMessage(reply: ImageSaveReply, transfer: Transferable[]): void;
  },
  save: (image: Uint8Array, epoch?: number) => Promise<void>,
) {
  scope.addEventListener('message', (event) => {
    const { id, image, epoch } = event.data;
    // Given back only once the store has ended: until then it may still be read from.
    const answer = (reply: ImageSaveReply) => {
      const buffer = image.buffer instanceof ArrayBuffer && image.buffer.byteLength > 0 ? image.buffer : null;
      if (buffer) scope.postMessage({ ...reply, buffer }, [buffer]);
      else scope.postMessage(reply, []);
    };
    // Called at once, not after the previous store ends: IndexedDB runs the transactions of
    // one connection in the order they were begun.
    save(image, epoch).then(
      () => answer({ id }),
      (error: unknown) => {
        const name = error instanceof Error || error instanceof DOMException ? error.name : 'Error';
        const message = error instanceof Error || error instanceof DOMException ? error.message : String(error);
        answer({ id, error: { name, message } });
      },
    );
  });
}
