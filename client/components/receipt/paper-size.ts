// The receipt paper of this device: an 80 mm roll unless the device was set to A4.
import { useCallback, useSyncExternalStore } from 'react';
import { readKey, STORAGE_KEYS, writeKey } from '../../lib/storage/keys';

export type PaperSize = 'thermal' | 'a4';
export type DocumentType = 'receipt' | 'tax' | 'quote';

/** Any stored value other than "a4" reads as the roll. */
export function readPaperSize(): PaperSize {
  return readKey(STORAGE_KEYS.receiptPaperSize) === 'a4' ? 'a4' : 'thermal';
}

const listeners = new Set<() => void>();
function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function useReceiptPaperSize(): { paperSize: PaperSize; setPaperSize(size: PaperSize): void } {
  const paperSize = useSyncExternalStore(subscribe, readPaperSize, () => 'thermal' as PaperSize);
  const setPaperSize = useCallback((size: PaperSize) => {
    writeKey(STORAGE_KEYS.receiptPaperSize, size);
    for (const listener of [...listeners]) listener();
  }, []);
  return { paperSize, setPaperSize };
}

export const PAGE_STYLES: Record<PaperSize, string> = {
  thermal: '@page { size: 80mm auto; margin: 0; } body { margin: 0; padding: 0; background: #fff; }',
  a4: '@page { size: A4; margin: 10mm; } body { margin: 0; background: #fff; }',
};
