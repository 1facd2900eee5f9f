import { formatCurrency } from '../../lib/format/currency';
import type { Row } from '../../lib/core/operations';

function Figure({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="rounded-lg border border-border bg-muted/30 p-3">
      <p className="text-xs text-muted-foreground">{label}</p>
      <div className="mt-1 text-sm font-semibold">{children}</div>
    </div>
  );
}

export function TransactionSummaryGrid({
  sale,
  refunded,
  profit,
  showProfit,
  currency,
}: {
  sale: Row;
  refunded: number;
  profit: number;
  showProfit: boolean;
  currency?: string | null;
}) {
  const customer = typeof sale.customer_name === 'string' && sale.customer_name.trim() ? sale.customer_name : 'Walk-in';
  const method = typeof sale.payment_method === 'string' && sale.payment_method ? sale.payment_method : 'Unknown';
  return (
    <div className="grid grid-cols-2 gap-2 sm:grid-cols-4" data-summary-grid>
      <Figure label="Customer">{customer}</Figure>
      <Figure label="Payment Method">
        <span className="capitalize">{method}</span>
      </Figure>
      <Figure label="Total Sale">
        {formatCurrency(Number(sale.total_amount ?? 0), currency)}
        {refunded > 0 ? <p className="text-xs font-normal text-red-600">-{formatCurrency(refunded, currency)} refunded</p> : null}
      </Figure>
      {showProfit ? (
        <Figure label="Total Profit">
          <span className={profit >= 0 ? 'text-emerald-600' : 'text-red-600'}>{formatCurrency(profit, currency)}</span>
        </Figure>
      ) : null}
    </div>
  );
}
