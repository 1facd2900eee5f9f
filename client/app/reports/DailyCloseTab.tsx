import { useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { toast } from 'sonner';
import { Button, MetricCard, ResponsiveModal, SearchInput } from '../../components/ui';
import { PriceAdjustmentBadge, TransactionDetailsDialog } from '../../components/sales-records';
import { PAGE_STYLES, printNode } from '../../components/receipt';
import { saleInstant } from '../../components/sales-records/sale-dates';
import { useAuth, useHasPermission } from '../../lib/auth';
import { BACKUP_DOWNLOADED, BACKUP_EXPORT_FAILED, downloadLocalBackup } from '../../lib/backup';
import { useCore } from '../../lib/core';
import type { Breakdown, DailyCloseSummary, Row } from '../../lib/core/operations';
import { CSV_MIME } from '../../lib/csv/csv';
import { formatCurrency, formatMetricCurrency } from '../../lib/format/currency';
import { formatDateLong } from '../../lib/format/dates';
import { formatDateSafe } from '../../lib/format/safe-dates';
import { downloadBlob } from '../../lib/pdf/download';
import { genericFuzzySearch } from '../../lib/search';
import { syncRunner, useStore } from '../../lib/store';
import { useDisplayName } from '../../lib/ui/display-case';
import { dailyCloseCsv, dailyCloseCsvName, DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL, DAILY_CLOSE_PROFIT_LABEL } from './daily-close-csv';
import { useDailyCloseData, useDailyCloseSummary } from './queries';

const MINUS = '\u2212';

/** A breakdown amount: negative ones with a true minus sign before the absolute amount. */
export function signedAmount(amount: number, currency?: string | null): string {
  return amount < 0 ? `${MINUS}${formatCurrency(Math.abs(amount), currency)}` : formatCurrency(amount, currency);
}

interface BreakdownText {
  title: string;
  description: string;
  totalLabel: string;
  footnote: string;
}

const NET_CASH_TEXT: BreakdownText = {
  title: 'Net Cash Expected',
  description: "The cash that should be in the drawer from today's trading.",
  totalLabel: 'Net cash expected',
  footnote: 'Card, transfer and credit sales never reach the drawer, so they are left out. Cash sales include the cash part of split payments.',
};
const PROFIT_TEXT: BreakdownText = {
  title: DAILY_CLOSE_PROFIT_LABEL,
  description: "What today's sales earned after the cost of the goods sold.",
  totalLabel: DAILY_CLOSE_PROFIT_LABEL,
  footnote:
    'Expenses such as rent, salaries or power are not deducted from this figure; see Profit after expenses (Est.) for that. Cost uses the cost price recorded on each sale line.',
};
const AFTER_EXPENSES_TEXT: BreakdownText = {
  title: DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL,
  description: 'Profit before expenses, minus the expenses that belong to this day.',
  totalLabel: DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL,
  footnote:
    'Every expense dated this day counts in full, however it was paid, unless it is spread. An expense spread over several months (such as rent paid for a quarter) counts only one day\u2019s share of its monthly amount, on every day of the months it covers. The Expenses link lists expenses dated this day, so a spread expense entered on another date is not in that list, and one dated this day appears there at its full amount.',
};

function BreakdownDialog({ breakdown, text, onClose, currency }: { breakdown: Breakdown | null; text: BreakdownText; onClose: () => void; currency?: string | null }) {
  return (
    <ResponsiveModal open={breakdown !== null} onOpenChange={(open) => (open ? undefined : onClose())} title={text.title} description={text.description}>
      {breakdown ? (
        <div className="grid gap-3 pb-2 text-sm" data-breakdown>
          <ul className="grid gap-2">
            {breakdown.lines.map((line) => (
              <li key={line.label} className="flex items-center justify-between gap-3" data-breakdown-line>
                <span>
                  {line.label}
                  {line.href ? (
                    <Link to={line.href} className="ml-2 text-xs text-primary underline">
                      View in Expenses
                    </Link>
                  ) : null}
                </span>
                <span className="font-medium tabular-nums">{signedAmount(line.amount, currency)}</span>
              </li>
            ))}
          </ul>
          <div className="flex justify-between border-t border-border pt-2 font-semibold" data-breakdown-total>
            <span>{text.totalLabel}</span>
            <span>{signedAmount(breakdown.total, currency)}</span>
          </div>
          <p className="text-xs text-muted-foreground">{text.footnote}</p>
        </div>
      ) : null}
    </ResponsiveModal>
  );
}

const PAYMENT_FILTERS = [
  ['all', 'All Methods'],
  ['cash', 'Cash'],
  ['card', 'POS / Card'],
  ['transfer', 'Transfer'],
  ['credit', 'Credit'],
  ['mixed', 'Mixed'],
] as const;

const hoursMinutes = (value: unknown) => {
  const at = saleInstant(value);
  return at ? `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}` : '';
};

/** The day's sales or refunds as rows of time, receipt, a third column and an amount; a row opens the sale. */
function DayRowsTable({
  rows,
  headings,
  emptyText,
  mark,
  onOpen,
  cells,
}: {
  rows: Row[];
  headings: readonly [string, string, string, string];
  emptyText: string;
  mark: 'data-day-sale' | 'data-day-refund';
  onOpen: (row: Row) => void;
  cells: (row: Row) => readonly [ReactNode, ReactNode, ReactNode, ReactNode];
}) {
  if (rows.length === 0) return <p className="py-6 text-center text-sm text-muted-foreground">{emptyText}</p>;
  return (
    <table className="w-full text-sm">
      <thead>
        <tr className="border-b border-border text-left text-xs text-muted-foreground">
          {headings.map((heading, index) => (
            <th key={heading} className={index === 3 ? 'py-2 text-right' : 'py-2'}>
              {heading}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => {
          const [time, receipt, third, amount] = cells(row);
          return (
            <tr
              key={String(row.id)}
              className="cursor-pointer border-b border-border/60 hover:bg-muted/40"
              onClick={() => onOpen(row)}
              {...{ [mark]: String(row.transaction_number ?? '') }}
            >
              <td className="py-2">{time}</td>
              <td className="py-2">{receipt}</td>
              <td className={mark === 'data-day-sale' ? 'py-2 capitalize' : 'py-2'}>{third}</td>
              <td className="py-2 text-right">{amount}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

const SALE_HEADINGS = ['Time', 'Receipt No', 'Payment', 'Total'] as const;
const REFUND_HEADINGS = ['Time', 'Receipt No', 'Reason', 'Amount Refunded'] as const;

function SalesList({ sales, initialFilter, onOpen, currency }: { sales: Row[]; initialFilter: string; onOpen: (sale: Row) => void; currency?: string | null }) {
  const [filter, setFilter] = useState(initialFilter);
  const [search, setSearch] = useState('');
  const shown = useMemo(() => {
    const byMethod = filter === 'all' ? sales : sales.filter((sale) => String(sale.payment_method ?? '').toLowerCase() === filter);
    const searchable = byMethod.map((sale) => ({ sale, transaction_number: sale.transaction_number, items: String(sale.item_names ?? '').replace(/\|\|/g, ' ') }));
    return genericFuzzySearch(search, searchable, ['transaction_number', 'items']).results.map((entry) => entry.sale);
  }, [sales, filter, search]);
  return (
    <div className="grid gap-3 pb-2" data-day-sales>
      <div className="flex flex-wrap gap-2">
        <select aria-label="Payment method" className="h-9 rounded-md border border-border bg-background px-2 text-sm" value={filter} onChange={(event) => setFilter(event.target.value)}>
          {PAYMENT_FILTERS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <SearchInput value={search} onChange={(event) => setSearch(event.target.value)} placeholder="Search receipt or item..." className="flex-1" />
      </div>
      <DayRowsTable
        rows={shown}
        headings={SALE_HEADINGS}
        emptyText="No sales found"
        mark="data-day-sale"
        onOpen={onOpen}
        cells={(sale) => [
          hoursMinutes(sale.created_at ?? sale.transaction_date),
          <>
            {String(sale.transaction_number)} <PriceAdjustmentBadge markup={Number(sale.price_markup_total ?? 0)} cut={Number(sale.price_cut_total ?? 0)} currency={currency} />
          </>,
          String(sale.payment_method ?? ''),
          formatCurrency(Number(sale.total_amount ?? 0), currency),
        ]}
      />
    </div>
  );
}

function RefundsList({ refunds, onOpen, currency }: { refunds: Row[]; onOpen: (refund: Row) => void; currency?: string | null }) {
  const [search, setSearch] = useState('');
  const shown = useMemo(
    () => genericFuzzySearch(search, refunds, ['transaction_number', 'reason']).results,
    [refunds, search],
  );
  return (
    <div className="grid gap-3 pb-2" data-day-refunds>
      <SearchInput value={search} onChange={(event) => setSearch(event.target.value)} placeholder="Search receipt or reason..." />
      <DayRowsTable
        rows={shown}
        headings={REFUND_HEADINGS}
        emptyText="No refunds found"
        mark="data-day-refund"
        onOpen={onOpen}
        cells={(refund) => [
          hoursMinutes(refund.created_at),
          String(refund.transaction_number ?? ''),
          typeof refund.reason === 'string' && refund.reason ? refund.reason : '—',
          formatCurrency(Number(refund.total_refunded ?? 0), currency),
        ]}
      />
    </div>
  );
}

function PaymentLine({ label, amount, indent = false, currency }: { label: string; amount: number; indent?: boolean; currency?: string | null }) {
  return (
    <div className={indent ? 'flex justify-between py-1 pl-4 text-sm text-muted-foreground' : 'flex justify-between py-1.5 text-sm'} data-payment-line>
      <span>{indent ? `\u21b3 ${label}` : label}</span>
      <span className="tabular-nums">{formatCurrency(amount, currency)}</span>
    </div>
  );
}

type ListOpen = { kind: 'sales'; filter: string } | { kind: 'refunds' } | null;
type BreakdownOpen = 'net' | 'profit' | 'after' | null;

export function DailyCloseTab({ reportDate }: { reportDate: string }) {
  const auth = useAuth();
  const core = useCore();
  const { storeProfile } = useStore();
  const currency = typeof storeProfile?.currency === 'string' ? storeProfile.currency : null;
  const storeName = typeof storeProfile?.name === 'string' ? storeProfile.name : '';
  const showProfit = auth.user?.role !== 'sales_staff';
  const canClose = useHasPermission('run_daily_close');
  const summaryQuery = useDailyCloseSummary(reportDate, showProfit);
  const data = useDailyCloseData(reportDate);
  const [list, setList] = useState<ListOpen>(null);
  const [breakdown, setBreakdown] = useState<BreakdownOpen>(null);
  const [opened, setOpened] = useState<Row | null>(null);
  const [syncing, setSyncing] = useState(false);
  const printable = useRef<HTMLDivElement>(null);
  const displayName = useDisplayName();
  // Product names as the store shows them, on the screen and in both exports.
  const summary: DailyCloseSummary | undefined = useMemo(
    () =>
      summaryQuery.data && {
        ...summaryQuery.data,
        topProducts: summaryQuery.data.topProducts.map((product) => ({ ...product, name: displayName(product.name) })),
      },
    [summaryQuery.data, displayName],
  );
  const totals = summary?.aggregatedTotals;
  const metric = (n: number | undefined) => formatMetricCurrency(n ?? 0, currency);
  const dayLabel = formatDateSafe(reportDate, 'd MMM yyyy', reportDate);

  async function openRefund(refund: Row) {
    const sale = await core.call('getSaleById', [String(refund.sale_id ?? '')]);
    if (sale) setOpened(sale);
    else toast.error('The sale of this refund is not on this till.');
  }

  function exportCsv() {
    if (!summary) return;
    const now = new Date();
    downloadBlob(new Blob([dailyCloseCsv(summary, showProfit, now)], { type: CSV_MIME }), dailyCloseCsvName(now));
  }

  async function exportPdf() {
    if (!summary) return;
    // Failures here reach the page's global error handling.
    const { renderDailyClosePdf } = await import('../../lib/pdf/daily-close-pdf');
    const blob = await renderDailyClosePdf({
      storeName,
      reportDate,
      currencyCode: currency,
      aggregatedTotals: summary.aggregatedTotals,
      cashExpenses: summary.cashExpenses,
      netCashExpected: summary.netCashExpected,
      totalProfit: summary.totalProfit,
      profitAfterExpenses: summary.profitAfterExpenses,
      topSellingMeds: summary.topProducts,
      generatedAt: formatDateSafe(new Date(), 'd MMM yyyy, h:mm a'),
      showProfit,
    });
    downloadBlob(blob, `DailyClose_${reportDate}.pdf`);
  }

  async function print() {
    try {
      if (printable.current) await printNode(printable.current, PAGE_STYLES.a4);
    } catch (error) {
      console.error('[print] Failed to print daily close:', error);
      toast.error("Couldn't open the print dialog. Please try again.");
    }
  }

  async function downloadBackup() {
    try {
      const outcome = await downloadLocalBackup(core);
      if (outcome.kind === 'saved') toast.success(`Backup saved to ${outcome.path}`);
      else if (outcome.kind === 'downloaded') toast.success(BACKUP_DOWNLOADED);
    } catch (error) {
      console.error('Failed to back up database:', error);
      toast.error(BACKUP_EXPORT_FAILED);
    }
  }

  async function syncNow() {
    setSyncing(true);
    try {
      const result = await syncRunner().sync({ manual: true });
      if (result.success) toast.success('Sync complete');
      else toast.error(result.error ?? 'Sync failed');
    } finally {
      setSyncing(false);
    }
  }

  const profitTone = (n: number | undefined) => ((n ?? 0) >= 0 ? 'text-emerald-600' : 'text-red-600');

  return (
    <div className="grid gap-4" data-daily-close>
      <div role="status" className="grid gap-2 rounded-xl border border-emerald-200 bg-emerald-50 p-4 text-sm text-emerald-900">
        <p className="font-semibold">Daily Close Ready</p>
        <p>This report aggregates all transactions made on {formatDateLong(reportDate)}. Use this for end of day reconciliation.</p>
        {canClose ? (
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" onClick={() => void downloadBackup()}>
              Download Local Backup
            </Button>
            <Button size="sm" variant="outline" onClick={() => void syncNow()} disabled={syncing}>
              Cloud Sync Now
            </Button>
          </div>
        ) : null}
      </div>
      <div ref={printable} className="grid gap-4">
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-close-cards>
          <MetricCard title="Total Sales" value={metric(totals?.total)} onClick={() => setList({ kind: 'sales', filter: 'all' })} />
          <MetricCard title="Cash Expected" value={metric(totals?.cash)} onClick={() => setList({ kind: 'sales', filter: 'cash' })} />
          <MetricCard title="Transfer / Mobile" value={metric(totals?.transfer)} onClick={() => setList({ kind: 'sales', filter: 'transfer' })} />
          <MetricCard title="Total Refunds" value={metric(totals?.refunds)} onClick={() => setList({ kind: 'refunds' })} />
          <MetricCard
            title="Net Cash Expected"
            value={metric(summary?.netCashExpected)}
            description={`Cash sales minus ${formatCurrency(summary?.cashExpenses ?? 0, currency)} paid out today`}
            onClick={() => setBreakdown('net')}
          />
          {showProfit ? (
            <>
              <MetricCard title={DAILY_CLOSE_PROFIT_LABEL} value={<span className={profitTone(summary?.totalProfit)}>{metric(summary?.totalProfit)}</span>} onClick={() => setBreakdown('profit')} />
              <MetricCard
                title={DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL}
                value={<span className={profitTone(summary?.profitAfterExpenses)}>{metric(summary?.profitAfterExpenses)}</span>}
                description="Spread expenses count one day's share"
                onClick={() => setBreakdown('after')}
              />
            </>
          ) : null}
        </div>
        <section className="rounded-xl border border-border p-4" data-payment-breakdown>
          <h2 className="mb-2 font-semibold">Payment Breakdown</h2>
          <PaymentLine label="Cash" amount={totals?.cash ?? 0} currency={currency} />
          <PaymentLine label="Card / POS" amount={totals?.card ?? 0} currency={currency} />
          {Object.entries(totals?.cardAccounts ?? {}).map(([key, account]) => (
            <PaymentLine key={key} label={account.name} amount={account.total} indent currency={currency} />
          ))}
          <PaymentLine label="Transfer / Mobile" amount={totals?.transfer ?? 0} currency={currency} />
          {Object.entries(totals?.transferAccounts ?? {}).map(([key, account]) => (
            <PaymentLine key={key} label={account.name} amount={account.total} indent currency={currency} />
          ))}
          <PaymentLine label="Credit Sales" amount={totals?.credit ?? 0} currency={currency} />
          {totals && totals.other !== 0 ? <PaymentLine label="Other (uncategorized)" amount={totals.other} currency={currency} /> : null}
        </section>
        <section className="rounded-xl border border-border p-4" data-top-products>
          <h2 className="font-semibold">Highest Selling Products</h2>
          <p className="mb-2 text-xs text-muted-foreground">By quantity sold today</p>
          {(summary?.topProducts ?? []).length === 0 ? (
            <p className="py-4 text-center text-sm text-muted-foreground">No items sold today</p>
          ) : (
            <table className="w-full text-sm">
              <thead>
                <tr className="border-b border-border text-left text-xs text-muted-foreground">
                  <th className="py-2">Product</th>
                  <th className="py-2">Qty Sold</th>
                  <th className="py-2 text-right">Revenue</th>
                </tr>
              </thead>
              <tbody>
                {summary?.topProducts.map((product) => (
                  <tr key={product.name} className="border-b border-border/60">
                    <td className="py-2">{product.name}</td>
                    <td className="py-2">{product.quantity}</td>
                    <td className="py-2 text-right">{formatCurrency(product.revenue, currency)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={() => void print()}>
          Print
        </Button>
        <Button variant="outline" onClick={exportCsv} disabled={!summary}>
          Export CSV
        </Button>
        <Button variant="outline" onClick={() => void exportPdf()} disabled={!summary}>
          Export PDF
        </Button>
      </div>

      <ResponsiveModal
        open={list !== null}
        onOpenChange={(open) => (open ? undefined : setList(null))}
        title={list?.kind === 'refunds' ? `Refunds on ${dayLabel}` : `Sales on ${dayLabel}`}
        className="sm:max-w-3xl"
      >
        {list?.kind === 'sales' ? (
          <SalesList key={list.filter} sales={data.data?.salesToday ?? []} initialFilter={list.filter} onOpen={setOpened} currency={currency} />
        ) : list?.kind === 'refunds' ? (
          <RefundsList refunds={data.data?.returnsToday ?? []} onOpen={(refund) => void openRefund(refund)} currency={currency} />
        ) : null}
      </ResponsiveModal>
      <BreakdownDialog breakdown={breakdown === 'net' ? (summary?.netCashBreakdown ?? null) : null} text={NET_CASH_TEXT} onClose={() => setBreakdown(null)} currency={currency} />
      <BreakdownDialog breakdown={breakdown === 'profit' ? (summary?.profitBreakdown ?? null) : null} text={PROFIT_TEXT} onClose={() => setBreakdown(null)} currency={currency} />
      <BreakdownDialog
        breakdown={breakdown === 'after' ? (summary?.profitAfterExpensesBreakdown ?? null) : null}
        text={AFTER_EXPENSES_TEXT}
        onClose={() => setBreakdown(null)}
        currency={currency}
      />
      <TransactionDetailsDialog sale={opened} open={opened !== null} onOpenChange={(open) => (open ? undefined : setOpened(null))} currency={currency} />
    </div>
  );
}
