// Stores database images handed over by the core worker, off the core worker's thread.
import { serveImageSaves } from './image-save';
import { idbImageStore } from './image-store';

serveImageSaves(self as unknown as Parameters<typeof serveImageSaves>[0], (image, epoch) => idbImageStore.save(image, epoch));
