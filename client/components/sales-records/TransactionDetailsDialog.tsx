import { ResellerPanel } from '../reseller';
import { Button, ResponsiveModal, Spinner } from '../ui';
import { useAuth, useHasPermission } from '../../lib/auth';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { useDisplayName } from '../../lib/ui/display-case';
import { LinePriceNote, PriceAdjustmentBadge } from './price-notes';
import { useTransactionDetails } from './queries';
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
  /** Prints the stored sale's receipt or tax invoice. */
  onPrint?: (sale: Row, kind: PrintKind) => void;
  /** Opens the customer payment dialog with the amount still owed on this sale. */
  onRecordPayment?: (sale: Row, defaultAmount: number) => void;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value ?? 0) || 0);
const units = (n: number) => (n === 1 ? 'unit' : 'units');

export function TransactionDetailsDialog({ sale, open, onOpenChange, currency, onReturn, onPrint, onRecordPayment }: TransactionDetailsDialogProps) {
  const auth = useAuth();
  const canReprint = useHasPermission('reprint_receipt');
  const saleId = open && sale && typeof sale.id === 'string' ? sale.id : null;
  const details = useTransactionDetails(saleId, sale);
  const items = details.data?.items ?? [];
  const services = details.data?.services ?? [];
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

  const footer = (
    <div className="flex flex-wrap justify-end gap-2">
      {owes && onRecordPayment ? (
        <Button variant="outline" onClick={() => onRecordPayment(sale, Math.max(0, num(sale.total_amount) - num(sale.amount_paid)))}>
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
      {canReprint && onPrint ? (
        <>
          <Button onClick={() => onPrint(sale, 'receipt')}>Print Receipt</Button>
          <Button variant="outline" onClick={() => onPrint(sale, 'tax_invoice')}>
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
    </ResponsiveModal>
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
