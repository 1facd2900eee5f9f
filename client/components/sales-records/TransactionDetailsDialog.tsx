import { useState } from 'react';
import { toast } from 'sonner';
import { ResellerPanel } from '../reseller';
import { Button, ResponsiveModal, Spinner } from '../ui';
import { RecordPaymentModal, useRecordCustomerPaymentMutation } from '../customers';
import { PRINT_FAILED_MESSAGE, usePrintReceipt } from '../receipt';
import { useAuth, useHasPermission } from '../../lib/auth';
import type { Row } from '../../lib/core/operations';
import { loadPageCore } from '../../lib/core/pure';
import { saleToReceiptTransaction } from '../../lib/core/pure-ops';
import { formatCurrency } from '../../lib/format/currency';
import { useDisplayName } from '../../lib/ui/display-case';
import { LinePriceNote, PriceAdjustmentBadge } from './price-notes';
import { useCustomerBalance, useTransactionDetails } from './queries';
import { clockTime, dayMonthYear, dayMonthYearTime, saleInstant } from './sale-dates';
import { TransactionSummaryGrid } from './TransactionSummaryGrid';

export type PrintKind = 'receipt' | 'tax_invoice';

export interface TransactionDetailsDialogProps {
  sale: Row | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  currency?: string | null;
  /** Starts a return of the sale; the button shows only when given (and for administrators). */
  onReturn?: (sale: Row) => void;
  /** Prints the stored sale's receipt or tax invoice; else this device's receipt printer does. */
  onPrint?: (sale: Row, kind: PrintKind) => void;
  /** Takes over "Record Payment"; else the dialog opens the customer payment dialog itself. */
  onRecordPayment?: (sale: Row, defaultAmount: number) => void;
}

export const OLDEST_SALE_FIRST_NOTE =
  "Payments settle this customer's oldest outstanding sale first; if they have older unpaid sales, this payment may not fully clear this one.";

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value ?? 0) || 0);
const units = (n: number) => (n === 1 ? 'unit' : 'units');

export function TransactionDetailsDialog({ sale, open, onOpenChange, currency, onReturn, onPrint, onRecordPayment }: TransactionDetailsDialogProps) {
  const auth = useAuth();
  const canReprint = useHasPermission('reprint_receipt');
  const saleId = open && sale && typeof sale.id === 'string' ? sale.id : null;
  const details = useTransactionDetails(saleId, sale);
  const items = details.data?.items ?? [];
  const services = details.data?.services ?? [];
  const printer = usePrintReceipt();
  const [paying, setPaying] = useState<{ customerId: string; name: string; amount: number } | null>(null);
  const refunded = num(details.data?.returnsData?.[0]?.total_refunded);
  const profit = details.data?.profit ?? 0;
  const showProfit = auth.user?.role !== 'sales_staff';
  // The lists that open the dialog carry the sale's price adjustments, summed by the core.
  const adjustment = { markup: num(sale?.price_markup_total), cut: num(sale?.price_cut_total) };
  const reconciliation = details.data?.stockReconciliation as
    | { originallyOwed?: number; settled?: number; outstanding?: number; status?: string; settlements?: Row[] }
    | undefined;

  if (!sale) return null;
  const created = saleInstant(sale.created_at);
  const seller = [sale.cashier_name, sale.user_name, sale.cashier].find((name) => typeof name === 'string' && name.trim());
  const status = String(sale.payment_status ?? '').toLowerCase();
  const owes = (status === 'pending' || status === 'partial') && Boolean(sale.customer_id);

  const printStored = async (stored: Row, kind: PrintKind) => {
    let record;
    try {
      // The page's pure core draws up the record: the stored sale, its product lines then its service lines.
      await loadPageCore();
      record = saleToReceiptTransaction(stored, [...items, ...services]);
    } catch (error) {
      toast.error(error instanceof Error ? error.message : PRINT_FAILED_MESSAGE);
      return;
    }
    await printer.print(record, kind === 'tax_invoice' ? 'tax' : 'receipt');
  };
  const recordPayment = (owing: Row, amount: number) =>
    setPaying({
      customerId: String(owing.customer_id),
      name: typeof owing.customer_name === 'string' && owing.customer_name.trim() ? owing.customer_name : 'Customer',
      amount,
    });

  const footer = (
    <div className="flex flex-wrap justify-end gap-2">
      {owes ? (
        <Button
          variant="outline"
          onClick={() => (onRecordPayment ?? recordPayment)(sale, Math.max(0, num(sale.total_amount) - num(sale.amount_paid)))}
        >
          Record Payment
        </Button>
      ) : null}
      {onReturn && auth.isAdmin ? (
        <Button
          variant="outline"
          onClick={() => {
            onOpenChange(false);
            onReturn(sale);
          }}
        >
          Recall / Return
        </Button>
      ) : null}
      {canReprint ? (
        <>
          <Button onClick={() => void (onPrint ?? printStored)(sale, 'receipt')} disabled={!onPrint && !details.isSuccess}>
            Print Receipt
          </Button>
          <Button variant="outline" onClick={() => void (onPrint ?? printStored)(sale, 'tax_invoice')} disabled={!onPrint && !details.isSuccess}>
            Print Tax Invoice
          </Button>
        </>
      ) : null}
    </div>
  );

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title="Transaction Details"
      description={
        <span data-details-header>
          Reference: {String(sale.transaction_number ?? '')}
          {created ? ` • ${dayMonthYear(created)} ${clockTime(created)}` : ''}
          {seller ? ` • Sold by ${String(seller)}` : ''}
        </span>
      }
      footer={footer}
      className="sm:max-w-3xl"
    >
      {details.isPending && saleId ? (
        <div className="flex justify-center py-8">
          <Spinner />
        </div>
      ) : details.isError ? (
        <div role="alert" className="grid gap-3 rounded-lg border border-red-200 bg-red-50 p-4 text-sm text-red-700">
          <p>{details.error instanceof Error ? details.error.message : 'The details of this sale could not be read.'}</p>
          <div>
            <Button variant="outline" size="sm" onClick={() => void details.refetch()}>
              Retry
            </Button>
          </div>
        </div>
      ) : (
        <div className="grid gap-4" data-transaction-details>
          <TransactionSummaryGrid sale={sale} refunded={refunded} profit={profit} showProfit={showProfit} currency={currency} />
          <ResellerPanel sale={sale} currency={currency} />
          {adjustment.markup > 0.005 || adjustment.cut > 0.005 ? (
            <p className="flex items-center gap-2 text-sm">
              Against list price: <PriceAdjustmentBadge markup={adjustment.markup} cut={adjustment.cut} currency={currency} />
            </p>
          ) : null}
          {reconciliation && num(reconciliation.originallyOwed) > 0 ? (
            <StockReconciliation reconciliation={reconciliation} />
          ) : null}
          <LinesTable items={items} services={services} currency={currency} />
        </div>
      )}
      {printer.portal}
      <SalePaymentModal paying={paying} onClose={() => setPaying(null)} currency={currency} />
    </ResponsiveModal>
  );
}

/** The customer payment dialog for the customer of an unpaid sale, with their balance read now. */
function SalePaymentModal({
  paying,
  onClose,
  currency,
}: {
  paying: { customerId: string; name: string; amount: number } | null;
  onClose: () => void;
  currency?: string | null;
}) {
  const balance = useCustomerBalance(paying?.customerId ?? null);
  const mutation = useRecordCustomerPaymentMutation();
  const outstanding = num(balance.data?.[0]?.balance);
  return (
    <RecordPaymentModal
      open={paying !== null && balance.isSuccess}
      onOpenChange={(open) => (open ? undefined : onClose())}
      customer={paying ? { name: paying.name, outstanding_balance: outstanding } : null}
      currency={currency ?? undefined}
      defaultAmount={paying?.amount}
      note={OLDEST_SALE_FIRST_NOTE}
      onSubmit={async (amount, method, notes) => {
        if (!paying) return;
        try {
          await mutation.mutateAsync({ customerId: paying.customerId, amount, paymentMethod: method, notes });
          toast.success('Payment recorded successfully');
        } catch (error) {
          toast.error(error instanceof Error ? error.message : 'Failed to record payment');
          throw error;
        }
      }}
    />
  );
}

function StockReconciliation({
  reconciliation,
}: {
  reconciliation: { originallyOwed?: number; settled?: number; outstanding?: number; status?: string; settlements?: Row[] };
}) {
  const owed = num(reconciliation.originallyOwed);
  const settled = num(reconciliation.settled);
  const outstanding = num(reconciliation.outstanding);
  const badge =
    reconciliation.status === 'settled' ? 'Stock owed · Settled' : reconciliation.status === 'partial' ? 'Stock owed · Partial' : 'Stock owed · Open';
  const settlements = reconciliation.settlements ?? [];
  return (
    <section className="grid gap-2 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm" data-stock-reconciliation>
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">Stock Reconciliation</h3>
        <span className="rounded bg-amber-200 px-2 py-0.5 text-xs">{badge}</span>
      </div>
      <p>
        {reconciliation.status === 'settled'
          ? `${owed} ${units(owed)} in this sale were sold before stock receipt and have been fully settled.`
          : `${outstanding} ${units(outstanding)} in this sale were sold without sufficient recorded stock and await delivery reconciliation.`}
      </p>
      <div className="grid grid-cols-3 gap-2 text-center">
        {[
          ['Originally Owed', owed],
          ['Settled', settled],
          ['Outstanding', outstanding],
        ].map(([label, value]) => (
          <div key={String(label)} className="rounded bg-white p-2">
            <p className="text-xs text-muted-foreground">{label}</p>
            <p className="font-semibold">{value}</p>
          </div>
        ))}
      </div>
      {settlements.length > 0 ? (
        <div>
          <p className="font-medium">Settlement Receipts</p>
          <ul className="text-xs">
            {settlements.map((entry, index) => {
              const when = saleInstant(entry.movementDate);
              return (
                <li key={index}>
                  {String(entry.productName ?? 'Product')} · {num(entry.quantity)} {units(num(entry.quantity))}
                  {entry.purchaseOrderId ? ` via ${String(entry.purchaseOrderId)}` : ''}
                  {when ? ` · ${dayMonthYearTime(when)}` : ''}
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </section>
  );
}

function quantityNote(line: Row): string | null {
  const owed = num(line.originally_owed);
  if (owed <= 0) return null;
  const quantity = num(line.quantity);
  return quantity > owed ? `${quantity - owed} recorded · ${owed} owed` : `${owed} owed`;
}

function LinesTable({ items, services, currency }: { items: Row[]; services: Row[]; currency?: string | null }) {
  const money = (n: number) => formatCurrency(n, currency);
  const displayName = useDisplayName();
  const rows = [
    ...items.map((line) => ({
      key: String(line.id),
      name: typeof line.product_name === 'string' && line.product_name ? displayName(line.product_name) : 'Unknown Item',
      service: false,
      quantity: num(line.quantity),
      note: quantityNote(line),
      returned: num(line.returned_quantity),
      unit: num(line.unit_price),
      list: typeof line.list_price === 'number' ? line.list_price : null,
      total: num(line.total_price),
    })),
    ...services.map((line) => ({
      key: String(line.id),
      name: String(line.name ?? line.service_name ?? 'Service'),
      service: true,
      quantity: num(line.quantity),
      note: null,
      returned: num(line.returned_quantity),
      unit: num(line.unit_price),
      list: null,
      total: line.total_price !== null && line.total_price !== undefined ? num(line.total_price) : num(line.unit_price) * num(line.quantity),
    })),
  ];
  return (
    <>
      <table className="hidden w-full text-sm sm:table" data-lines-table>
        <thead>
          <tr className="border-b border-border text-left text-xs text-muted-foreground">
            <th className="py-2">Item</th>
            <th className="py-2">Qty</th>
            <th className="py-2">Price</th>
            <th className="py-2 text-right">Total</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.key} className="border-b border-border/60 align-top" data-line>
              <td className="py-2">
                {row.name}
                {row.service ? <span className="ml-2 rounded bg-sky-100 px-1.5 text-[11px] text-sky-700">Service</span> : null}
              </td>
              <td className="py-2">
                {row.quantity}
                {row.note ? <p className="text-xs text-amber-700">{row.note}</p> : null}
                {row.returned > 0 ? <p className="text-xs text-red-600">(-{row.returned} returned)</p> : null}
              </td>
              <td className="py-2">
                {money(row.unit)}
                <div>
                  <LinePriceNote unitPrice={row.unit} listPrice={row.list} currency={currency} />
                </div>
              </td>
              <td className="py-2 text-right">{money(row.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="grid gap-2 sm:hidden" data-lines-cards>
        {rows.map((row) => (
          <div key={row.key} className="rounded-lg border border-border p-3 text-sm">
            <p className="font-medium">
              {row.name}
              {row.service ? <span className="ml-2 rounded bg-sky-100 px-1.5 text-[11px] text-sky-700">Service</span> : null}
            </p>
            <p>Qty: {row.quantity}</p>
            {row.note ? <p className="text-xs text-amber-700">{row.note}</p> : null}
            <p>
              Price: {money(row.unit)} <LinePriceNote unitPrice={row.unit} listPrice={row.list} currency={currency} />
            </p>
            <p className="font-semibold">Total {money(row.total)}</p>
            {row.returned > 0 ? <p className="text-xs text-red-600">{row.returned} units returned</p> : null}
          </div>
        ))}
      </div>
    </>
  );
}
