// A quote of the cart ("Preview"): priced like a sale, nothing written, no stock taken.
import { useEffect, useState } from 'react';
import { useAuth } from '../../lib/auth';
import type { CartFigures, CartLine, ReceiptRecord } from '../../lib/core/pure-ops';
import { Button } from '../ui/button';
import { ResponsiveModal } from '../ui/responsive-modal';
import { useReceiptPaperSize } from './paper-size';
import { Printer } from './Printer';
import { ReceiptView } from './ReceiptView';
import { usePrintReceipt } from './usePrintReceipt';

export interface QuoteCustomer {
  name: string;
  phone?: string | null;
}

export interface ProformaInvoiceDialogProps extends Omit<CartFigures, 'calculatedDiscount'> {
  open: boolean;
  onOpenChange(open: boolean): void;
  cart: readonly CartLine[];
  /** The discount in money. */
  discount: number;
  customer: QuoteCustomer | null;
}

function cashierName(user: { first_name: string | null; last_name: string | null; username: string | null } | null): string {
  const full = `${user?.first_name ?? ''} ${user?.last_name ?? ''}`.trim();
  return full || user?.username || 'Cashier';
}

export function ProformaInvoiceDialog({ open, onOpenChange, cart, subtotal, tax, discount, total, customer }: ProformaInvoiceDialogProps) {
  const { user } = useAuth();
  const { paperSize } = useReceiptPaperSize();
  const { print, portal } = usePrintReceipt();
  const [record, setRecord] = useState<ReceiptRecord | null>(null);

  // Built once as the dialog opens, so the quote keeps its number while it is shown.
  useEffect(() => {
    if (!open) return;
    setRecord({
      id: crypto.randomUUID(),
      date: new Date().toISOString(),
      cashier: cashierName(user),
      items: cart.map((line) => ({
        id: line.id,
        name: line.item_type === 'service' ? `${line.name} (Service)` : line.name,
        quantity: line.quantity,
        unit_price: line.unit_price,
        subtotal: line.subtotal,
      })),
      customer: customer ? { name: customer.name, phone: customer.phone ?? null } : null,
      subtotal,
      tax,
      discount,
      total,
      paymentMethod: '',
      amountPaid: 0,
      change: 0,
    });
    // Only the opening builds the quote.
  }, [open]);

  return (
    <>
      <ResponsiveModal
        open={open}
        onOpenChange={onOpenChange}
        title="Proforma Invoice"
        description="Preview pricing for this shopping list - no sale is recorded and no stock is deducted until it's actually charged."
        footer={
          <>
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              Close
            </Button>
            <Button disabled={!record} onClick={() => record && void print(record, 'quote')}>
              <Printer className="size-4" />
              Print Quote
            </Button>
          </>
        }
      >
        {record ? (
          <div className="overflow-x-auto rounded-lg border border-border">
            <ReceiptView transaction={record} paperSize={paperSize} documentType="quote" />
          </div>
        ) : null}
      </ResponsiveModal>
      {portal}
    </>
  );
}
