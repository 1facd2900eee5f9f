import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import { formatCurrency } from '../../lib/format/currency';
import { Button, FormField, Input, ResponsiveModal } from '../ui';
import { checkPaymentEntry, PAYMENT_METHODS, type PaymentMethod } from './payment-entry';

export interface PaymentCustomer {
  name: string;
  outstanding_balance: number;
}

export interface RecordPaymentModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  customer: PaymentCustomer | null;
  currency?: string;
  /** Else the outstanding balance. */
  defaultAmount?: number;
  /** Shown above the form. */
  note?: string;
  /** Records the payment; a rejection keeps the dialog open. */
  onSubmit: (amount: number, method: PaymentMethod, notes: string) => Promise<unknown>;
}

/** The debt payment dialog of the customers page, the till and the sales records. */
export function RecordPaymentModal({ open, onOpenChange, customer, currency = 'NGN', defaultAmount, note, onSubmit }: RecordPaymentModalProps) {
  const balance = customer?.outstanding_balance ?? 0;
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setAmount(String(defaultAmount ?? balance));
    setMethod('cash');
    setNotes('');
  }, [open, defaultAmount, balance]);

  const format = (n: number) => formatCurrency(n, currency);

  async function save() {
    const entry = checkPaymentEntry(amount, balance, format);
    if (entry.kind === 'ignore') return;
    if (entry.kind === 'refuse') {
      toast.error(entry.message);
      return;
    }
    setSaving(true);
    try {
      await onSubmit(entry.amount, method, notes);
      onOpenChange(false);
    } catch {
      // The caller reported the failure; the dialog stays for another try.
    } finally {
      setSaving(false);
    }
  }

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title="Record Payment"
      description={customer ? `Log a debt payment for ${customer.name}. Outstanding balance: ${format(balance)}.` : undefined}
      footer={
        <Button id="record-payment-save" onClick={() => void save()} disabled={saving}>
          {saving ? 'Saving...' : 'Record Payment'}
        </Button>
      }
    >
      <form
        className="grid gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        {note ? <p className="rounded-lg bg-muted p-3 text-sm text-muted-foreground">{note}</p> : null}
        <FormField label="Amount">
          <Input id="payment-amount" inputMode="decimal" value={amount} onChange={(event) => setAmount(event.target.value)} />
        </FormField>
        <FormField label="Payment Method">
          <select
            id="payment-method"
            className="h-10 rounded-md border border-input bg-card px-3 text-sm"
            value={method}
            onChange={(event) => setMethod(event.target.value as PaymentMethod)}
          >
            {PAYMENT_METHODS.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Notes (Optional)">
          <textarea
            id="payment-notes"
            className="min-h-16 rounded-md border border-input bg-card px-3 py-2 text-sm"
            value={notes}
            onChange={(event) => setNotes(event.target.value)}
          />
        </FormField>
      </form>
    </ResponsiveModal>
  );
}
