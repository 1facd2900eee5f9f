// Prints a receipt record on this device's paper: the record is drawn off screen, then the
// drawn element goes to the print frame with the paper's page style.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import type { ReceiptRecord } from '../../lib/core/pure-ops';
import { PAGE_STYLES, useReceiptPaperSize, type DocumentType, type PaperSize } from './paper-size';
import { printNode } from './print-node';
import { ReceiptView } from './ReceiptView';

export const PRINT_FAILED_MESSAGE = "Couldn't open the print dialog. Please try again.";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function usePrintReceipt(): {
  print(record: ReceiptRecord, documentType?: DocumentType): Promise<void>;
  portal: ReactNode;
  paperSize: PaperSize;
} {
  const { paperSize } = useReceiptPaperSize();
  const [job, setJob] = useState<{ record: ReceiptRecord; documentType: DocumentType } | null>(null);
  const container = useRef<HTMLDivElement>(null);

  const print = useCallback(
    async (record: ReceiptRecord, documentType: DocumentType = 'receipt') => {
      setJob({ record, documentType });
      try {
        // Two frames: one for React to draw the record, one for the barcode it draws after.
        await nextFrame();
        await nextFrame();
        const element = container.current?.firstElementChild;
        if (!(element instanceof HTMLElement)) throw new Error('The receipt was not drawn.');
        await printNode(element, PAGE_STYLES[paperSize]);
      } catch (error) {
        console.error('[print] Failed to print receipt:', error);
        toast.error(PRINT_FAILED_MESSAGE);
      }
    },
    [paperSize],
  );

  const portal = (
    <div ref={container} aria-hidden="true" style={{ position: 'fixed', left: -9999, top: -9999 }} data-testid="print-portal">
      {job ? <ReceiptView transaction={job.record} documentType={job.documentType} paperSize={paperSize} /> : null}
    </div>
  );
  return { print, portal, paperSize };
}
