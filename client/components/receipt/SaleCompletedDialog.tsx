// After a sale: the receipt of the new sale, as a receipt or a tax invoice, ready to print.
import { useState } from 'react';
import type { ReceiptRecord } from '../../lib/core/pure-ops';
import { Button } from '../ui/button';
import { ResponsiveModal } from '../ui/responsive-modal';
import { useReceiptPaperSize, type DocumentType } from './paper-size';
import { Printer } from './Printer';
import { ReceiptView } from './ReceiptView';
import { usePrintReceipt } from './usePrintReceipt';

export interface SaleCompletedDialogProps {
  receipt: ReceiptRecord | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Takes the focus once the dialog has gone (the till gives it to its search field). */
  onClosed?: () => void;
}

export function SaleCompletedDialog({ receipt, open, onOpenChange, onClosed }: SaleCompletedDialogProps) {
  const [documentType, setDocumentType] = useState<Extract<DocumentType, 'receipt' | 'tax'>>('receipt');
  const { paperSize } = useReceiptPaperSize();
  const { print, portal } = usePrintReceipt();
  if (!receipt) return null;
  const tax = documentType === 'tax';
  return (
    <>
      <ResponsiveModal
        open={open}
        onOpenChange={onOpenChange}
        onCloseAutoFocus={(event) => {
          if (!onClosed) return;
          event.preventDefault();
          onClosed();
        }}
        title="Sale Completed"
        description={`Transaction ID: ${receipt.id.slice(0, 8).toUpperCase()}`}
        footer={
          <>
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              Close
            </Button>
            <Button onClick={() => void print(receipt, documentType)}>
              <Printer className="size-4" />
              {tax ? 'Print Tax Invoice' : 'Print Receipt'}
            </Button>
          </>
        }
      >
        <div className="grid gap-3">
          <div className="inline-flex w-fit rounded-lg border border-border p-0.5" role="radiogroup" aria-label="Document">
            {(['receipt', 'tax'] as const).map((type) => (
              <Button
                key={type}
                size="sm"
                role="radio"
                aria-checked={documentType === type}
                variant={documentType === type ? 'default' : 'ghost'}
                onClick={() => setDocumentType(type)}
              >
                {type === 'tax' ? 'Tax Invoice' : 'Receipt'}
              </Button>
            ))}
          </div>
          <div className="overflow-x-auto rounded-lg border border-border">
            <ReceiptView transaction={receipt} paperSize={paperSize} documentType={documentType} />
          </div>
        </div>
      </ResponsiveModal>
      {portal}
    </>
  );
}
