import { useQuery } from '@tanstack/react-query';
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { Button, DateRangePicker, SearchInput } from '../ui';
import { useAuth, useHasPermission } from '../../lib/auth';
import { useCore } from '../../lib/core';
import type { Row, SaleListRow } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { getLocalTodayDate, type DateRange } from '../../lib/format/dates';
import { getQueryScope, queryKeys, tableQuery } from '../../lib/query';
import { genericFuzzySearch } from '../../lib/search';
import { useDebouncedValue } from '../../lib/ui/hooks';
import { PriceAdjustmentBadge } from './price-notes';
import { usePendingResellerCommissionTotal } from './queries';
import { clockTime, saleInstant } from './sale-dates';
import { TransactionDetailsDialog, type PrintKind } from './TransactionDetailsDialog';

type OwedStatus = 'none' | 'open' | 'partial' | 'settled';
type ListedSale = SaleListRow & { owedStatus: OwedStatus };

const WEEK_MS = 604_800_000;
const HEADING_HEIGHT = 32;
const ROW_HEIGHT = 84;
const OVERSCAN = 8;

const STATUS_LABELS: Record<string, string> = {
  completed: 'Completed',
  '': 'Completed',
  refunded: 'Refunded',
  'resumed hold': 'Resumed hold',
  partially_refunded: 'Partially refunded',
  partial: 'Partially paid',
  pending: 'Pending',
};
const OWED_LABELS: Record<string, string> = { open: 'Stock owed · Open', partial: 'Stock owed · Partial', settled: 'Stock owed · Settled' };

/** Sales with their owed-stock status, as the core derives it from owed and settled units. */
function useListedSales(userId: string | null, range: DateRange) {
  const core = useCore();
  const bounded = Boolean(range.from || range.to);
  const base = queryKeys.sales.recent(userId ?? 'all', range);
  return useQuery({
    ...tableQuery(['recentSalesListed', userId ?? 'all', range.from, range.to], [...base.meta.tables, 'stock_movements'], getQueryScope()),
    queryFn: async (): Promise<ListedSale[]> => {
      const rows = await core.call('getRecentSales', [userId, bounded ? { from: range.from, to: range.to } : null]);
      return Promise.all(
        rows.map(async (row) => {
          const owed = Number(row.stock_originally_owed ?? 0);
          const status: OwedStatus = owed > 0 ? await core.call('deriveSaleStockOwedStatus', [owed, Number(row.stock_settled ?? 0)]) : 'none';
          return { ...row, owedStatus: status };
        }),
      );
    },
  });
}

function useTodayFigures(userId: string | null) {
  const core = useCore();
  const today = getLocalTodayDate();
  const base = queryKeys.sales.recent(userId ?? 'all', { from: today, to: today });
  return useQuery({
    ...tableQuery(['recentSalesToday', userId ?? 'all', today], base.meta.tables, getQueryScope()),
    queryFn: async () => {
      const rows = await core.call('getRecentSales', [userId, { from: today, to: today }]);
      const entries = rows.map((row) => ({ totalAmount: Number(row.total_amount ?? 0), totalRefunded: Number(row.total_refunded ?? 0) }));
      const average = await core.call('calculateAvgBasket', [entries]);
      const refunds = rows.filter((row) => Number(row.total_refunded ?? 0) > 0 || String(row.payment_status ?? '') === 'refunded').length;
      return { sales: average * rows.length, transactions: rows.length, refunds, average };
    },
  });
}

type Group = 'TODAY' | 'YESTERDAY' | 'THIS WEEK' | 'OLDER';

function groupOf(sale: Row, now: Date): Group {
  const at = saleInstant(sale.created_at);
  if (!at) return 'OLDER';
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const startOfYesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (at >= startOfToday) return 'TODAY';
  if (at >= startOfYesterday) return 'YESTERDAY';
  if (now.getTime() - at.getTime() <= WEEK_MS) return 'THIS WEEK';
  return 'OLDER';
}

type Entry = { kind: 'heading'; label: Group } | { kind: 'sale'; sale: ListedSale };

/** Headings and rows as one list, drawn only near the view. */
function VirtualList({ entries, renderSale }: { entries: Entry[]; renderSale: (sale: ListedSale) => ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(600);
  const offsets: number[] = [];
  let total = 0;
  for (const entry of entries) {
    offsets.push(total);
    total += entry.kind === 'heading' ? HEADING_HEIGHT : ROW_HEIGHT;
  }
  let first = offsets.findIndex((top, i) => top + (entries[i]!.kind === 'heading' ? HEADING_HEIGHT : ROW_HEIGHT) > scrollTop);
  if (first < 0) first = entries.length;
  let last = first;
  while (last < entries.length && offsets[last]! < scrollTop + viewHeight) last += 1;
  const from = Math.max(0, first - OVERSCAN);
  const to = Math.min(entries.length, last + OVERSCAN);
  return (
    <div
      ref={scroller}
      className="relative max-h-[60vh] overflow-y-auto"
      onScroll={(event) => {
        setScrollTop(event.currentTarget.scrollTop);
        setViewHeight(event.currentTarget.clientHeight || 600);
      }}
      data-recent-sales-list
    >
      <div style={{ height: total, position: 'relative' }}>
        {entries.slice(from, to).map((entry, i) => {
          const index = from + i;
          const style = { position: 'absolute' as const, top: offsets[index], left: 0, right: 0 };
          return entry.kind === 'heading' ? (
            <div key={`h-${entry.label}`} style={{ ...style, height: HEADING_HEIGHT }} className="px-1 pt-2 text-xs font-semibold tracking-wide text-muted-foreground">
              {entry.label}
            </div>
          ) : (
            <div key={entry.sale.id} style={{ ...style, height: ROW_HEIGHT }} className="py-1">
              {renderSale(entry.sale)}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border p-3">
      <p className="text-xs text-muted-foreground">{label}</p>
      <p className="text-lg font-semibold">{value}</p>
    </div>
  );
}

function Select({ label, value, options, onChange }: { label: string; value: string; options: string[]; onChange: (value: string) => void }) {
  return (
    <label className="grid gap-1 text-xs text-muted-foreground">
      {label}
      <select className="h-9 rounded-md border border-border bg-background px-2 text-sm text-foreground" value={value} onChange={(event) => onChange(event.target.value)} aria-label={label}>
        {options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    </label>
  );
}

export interface RecentSalesTabProps {
  currency?: string | null;
  /** Starts a return of a sale (the till gives it to users who may void and refund). */
  onReturn?: (sale: Row) => void;
  onPrint?: (sale: Row, kind: PrintKind) => void;
  onRecordPayment?: (sale: Row, defaultAmount: number) => void;
}

/** The "Recent Sales" tab: today's figures, filters, and the sales grouped by age. */
export function RecentSalesTab({ currency, onReturn, onPrint, onRecordPayment }: RecentSalesTabProps) {
  const auth = useAuth();
  const seesAll = useHasPermission('view_activity_log');
  const canVoid = useHasPermission('void_refund_sales');
  const userId = seesAll ? null : (auth.user?.id ?? null);
  const [range, setRange] = useState<DateRange>({});
  const [search, setSearch] = useState('');
  const term = useDebouncedValue(search, 200);
  const [payment, setPayment] = useState('All');
  const [saleType, setSaleType] = useState('All');
  const [stock, setStock] = useState('All');
  const [opened, setOpened] = useState<Row | null>(null);
  const figures = useTodayFigures(userId);
  const sales = useListedSales(userId, range);
  const pendingCommission = usePendingResellerCommissionTotal(saleType === 'Reseller' && canVoid);
  const isSalesStaff = auth.user?.role === 'sales_staff';

  const filtered = useMemo(() => {
    let rows = sales.data ?? [];
    if (payment !== 'All') rows = rows.filter((row) => String(row.payment_method ?? '').toLowerCase() === payment.toLowerCase());
    if (saleType !== 'All') {
      rows = rows.filter((row) => {
        if (!Number(row.is_reseller_sale ?? 0)) return false;
        const storeMarkup = row.markup_type === 'store';
        return saleType === 'Store Markup' ? storeMarkup : !storeMarkup;
      });
    }
    if (stock !== 'All') {
      rows = rows.filter((row) =>
        stock === 'Stock Owed (All)' ? row.owedStatus !== 'none' : OWED_LABELS[row.owedStatus]?.replace('Stock owed', 'Stock Owed') === stock,
      );
    }
    if (!term.trim()) return rows;
    const searchable = rows.map((row) => ({
      row,
      customer: row.customer_name || 'Walk-in',
      transaction_number: row.transaction_number,
      items: String(row.item_names ?? '').replace(/\|\|/g, ' '),
    }));
    return genericFuzzySearch(term, searchable, ['customer', 'transaction_number', 'items']).results.map((entry) => entry.row);
  }, [sales.data, payment, saleType, stock, term]);

  const entries = useMemo(() => {
    const now = new Date();
    const groups: Record<Group, ListedSale[]> = { TODAY: [], YESTERDAY: [], 'THIS WEEK': [], OLDER: [] };
    for (const sale of filtered) groups[groupOf(sale, now)].push(sale);
    const list: Entry[] = [];
    for (const label of ['TODAY', 'YESTERDAY', 'THIS WEEK', 'OLDER'] as const) {
      if (groups[label].length === 0) continue;
      list.push({ kind: 'heading', label });
      for (const sale of groups[label]) list.push({ kind: 'sale', sale });
    }
    return list;
  }, [filtered]);

  const money = (n: number) => formatCurrency(n, currency);
  const renderSale = (sale: ListedSale) => {
    const at = saleInstant(sale.created_at);
    const status = String(sale.payment_status ?? '').toLowerCase();
    const count = Number(sale.item_count ?? 0);
    return (
      <div
        role="button"
        tabIndex={0}
        onClick={() => setOpened(sale)}
        onKeyDown={(event) => (event.key === 'Enter' ? setOpened(sale) : undefined)}
        className="flex h-full cursor-pointer items-center justify-between gap-3 rounded-lg border border-border px-3 hover:bg-muted/40"
        data-sale-row={sale.transaction_number}
      >
        <div className="min-w-0">
          <p className="flex flex-wrap items-center gap-1 truncate text-sm font-medium">
            Sale #{sale.transaction_number} · {sale.customer_name || 'Walk-in'}
            {sale.prescription_id ? <span className="rounded bg-violet-100 px-1 text-[11px] text-violet-700">Rx</span> : null}
            {Number(sale.is_reseller_sale ?? 0) ? (
              <span className="rounded bg-sky-100 px-1 text-[11px] text-sky-700">{sale.markup_type === 'store' ? 'Store Markup' : 'Reseller'}</span>
            ) : null}
            <PriceAdjustmentBadge markup={sale.price_markup_total} cut={sale.price_cut_total} currency={currency} />
          </p>
          <p className="text-xs text-muted-foreground">
            {at ? clockTime(at) : ''} · {count} {count === 1 ? 'item' : 'items'} · <span className="capitalize">{sale.payment_method || 'Unknown'}</span>
          </p>
        </div>
        <div className="flex shrink-0 flex-col items-end gap-1">
          <span className="text-sm font-semibold">{money(Number(sale.total_amount ?? 0))}</span>
          <span className="flex gap-1">
            {OWED_LABELS[sale.owedStatus] ? <span className="rounded bg-amber-100 px-1 text-[11px] text-amber-800">{OWED_LABELS[sale.owedStatus]}</span> : null}
            <span className="rounded bg-muted px-1 text-[11px]" data-status>
              {STATUS_LABELS[status] ?? String(sale.payment_status)}
            </span>
            {canVoid && onReturn ? (
              <Button
                size="sm"
                variant="outline"
                onClick={(event) => {
                  event.stopPropagation();
                  onReturn(sale);
                }}
              >
                Return
              </Button>
            ) : null}
          </span>
        </div>
      </div>
    );
  };

  return (
    <div className="grid gap-4" data-recent-sales>
      <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <Figure label="Today's sales" value={money(figures.data?.sales ?? 0)} />
        <Figure label="Today's transactions" value={String(figures.data?.transactions ?? 0)} />
        <Figure label="Today's refunds" value={String(figures.data?.refunds ?? 0)} />
        {isSalesStaff ? null : <Figure label="Today's avg. basket" value={money(figures.data?.average ?? 0)} />}
      </div>
      <div className="flex flex-wrap items-end gap-2">
        <SearchInput value={search} onChange={(event) => setSearch(event.target.value)} placeholder="Search receipt, customer, or item" className="min-w-56 flex-1" />
        <DateRangePicker value={range} onChange={setRange} />
        {range.from ? (
          <Button variant="ghost" size="sm" onClick={() => setRange({})}>
            Clear date range
          </Button>
        ) : null}
        <Select label="Payment" value={payment} options={['All', 'Cash', 'Card', 'Transfer']} onChange={setPayment} />
        <Select label="Sale Type" value={saleType} options={['All', 'Reseller', 'Store Markup']} onChange={setSaleType} />
        <Select
          label="Stock"
          value={stock}
          options={['All', 'Stock Owed (All)', 'Stock Owed · Open', 'Stock Owed · Partial', 'Stock Owed · Settled']}
          onChange={setStock}
        />
      </div>
      {saleType === 'Reseller' && canVoid ? (
        <p className="text-sm">
          Pending reseller commissions: <strong>{money(pendingCommission.data ?? 0)}</strong>
        </p>
      ) : null}
      {entries.length === 0 && !sales.isPending ? (
        <div className="grid justify-items-center gap-2 py-10 text-sm text-muted-foreground">
          <p>No recent sales found</p>
          {auth.user?.role === 'auditor' ? null : (
            <Link to="/pos" className="text-primary underline">
              Go to POS
            </Link>
          )}
        </div>
      ) : (
        <VirtualList entries={entries} renderSale={renderSale} />
      )}
      <TransactionDetailsDialog
        sale={opened}
        open={opened !== null}
        onOpenChange={(open) => (open ? undefined : setOpened(null))}
        currency={currency}
        onReturn={onReturn}
        onPrint={onPrint}
        onRecordPayment={onRecordPayment}
      />
    </div>
  );
}
