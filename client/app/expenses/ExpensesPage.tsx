import { Pencil } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePullToRefreshHandler } from '../../components/layout';
import { useSearchParams } from 'react-router';
import { toast } from 'sonner';
import {
  Button,
  ConfirmDialog,
  DateRangePicker,
  EmptyState,
  MetricCard,
  ResponsiveModal,
  SearchInput,
  SortableHeaderCell,
  useSortableData,
} from '../../components/ui';
import { useAuth, useHasPermission } from '../../lib/auth';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { toQueryRange, type DateRange } from '../../lib/format/dates';
import { formatDateSafe } from '../../lib/format/safe-dates';
import { useStore } from '../../lib/store';
import { useDebouncedValue, useMediaQuery, WIDE_QUERY } from '../../lib/ui/hooks';
import { ExpenseDialog } from './ExpenseDialog';
import { EXPENSE_CATEGORIES, EXPENSES_PAGE_SIZE, parseExpenseAmount } from './expense-form';
import { rowWindow } from './row-window';
import { useDeleteExpense, useExpensesLifetimeTotal, useExpensesPage, useExpenseWindowStats, useQuickEditExpense } from './queries';

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** The range the address names: `from` as a day, `to` when valid, else the same day. */
export function rangeFromAddress(params: URLSearchParams): DateRange {
  const from = params.get('from');
  if (!from || !DAY.test(from)) return {};
  const to = params.get('to');
  return { from, to: to && DAY.test(to) ? to : from };
}

function monthWindow(now: Date): { from: string; to: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), 1);
  const end = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return { from: start.toISOString(), to: new Date(end.getTime() - 1).toISOString() };
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function ExpensesPage() {
  const auth = useAuth();
  const { storeProfile } = useStore();
  const currency = text(storeProfile?.currency) || null;
  const canRecord = useHasPermission('record_expenses');
  const seesAll = useHasPermission('view_all_expenses');
  const canManageProducts = useHasPermission('manage_products');
  const wide = useMediaQuery(WIDE_QUERY);
  const [params, setParams] = useSearchParams();
  const [range, setRange] = useState<DateRange>(() => rangeFromAddress(params));
  const [category, setCategory] = useState('All');
  const [search, setSearch] = useState('');
  const term = useDebouncedValue(search.trim(), 250);
  const [limit, setLimit] = useState(EXPENSES_PAGE_SIZE);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<Row | null>(null);
  const [detail, setDetail] = useState<Row | null>(null);
  const [deleting, setDeleting] = useState<Row | null>(null);
  const [quick, setQuick] = useState<{ id: string; amount: string; category: string } | null>(null);
  const viewerId = seesAll ? null : (auth.user?.id ?? null);
  const userId = auth.user?.id ?? null;

  useEffect(() => {
    if (params.get('action') !== 'add') return;
    if (canRecord) {
      setEditing(null);
      setDialogOpen(true);
    }
    const next = new URLSearchParams(params);
    next.delete('action');
    setParams(next, { replace: true });
  }, [params, setParams, canRecord]);

  const hasRange = Boolean(range.from);
  const window = useMemo(() => {
    if (!hasRange) return monthWindow(new Date());
    const query = toQueryRange({ from: range.from, to: range.to ?? range.from });
    return { from: query.from ?? '', to: query.to ?? '' };
  }, [hasRange, range.from, range.to]);
  const page = useExpensesPage({ viewerId, limit, search: term, category, from: range.from, to: range.to ?? range.from });
  const lifetime = useExpensesLifetimeTotal(viewerId);
  const stats = useExpenseWindowStats(viewerId, window.from, window.to);
  const quickEdit = useQuickEditExpense();
  const remove = useDeleteExpense();

  const rows = useMemo(() => page.data?.rows ?? [], [page.data]);
  const matching = page.data?.total ?? 0;
  const accessors = useMemo(
    () => ({
      date: (row: Row) => text(row.date),
      category: (row: Row) => text(row.category),
      description: (row: Row) => text(row.description),
      method: (row: Row) => text(row.payment_method),
      amount: (row: Row) => Number(row.amount ?? 0),
    }),
    [],
  );
  const { sorted, sortKey, direction, requestSort } = useSortableData(rows, accessors);
  // The table draws only the rows near its view: "Load older expenses" can make it long.
  const [scroll, setScroll] = useState({ top: 0, height: 600 });
  const drawn = rowWindow(sorted.length, scroll.top, scroll.height);
  usePullToRefreshHandler(() => page.refetch());
  const money = (n: number) => formatCurrency(n, currency);

  let topCategory = 'N/A';
  let topTotal = -Infinity;
  for (const entry of stats.data?.categories ?? []) {
    if (entry.total > topTotal) {
      topTotal = entry.total;
      topCategory = entry.category ?? 'N/A';
    }
  }
  const rangeLabel = !hasRange
    ? 'all time'
    : range.to && range.to !== range.from
      ? `${formatDateSafe(range.from, 'dd/MM/yyyy')} – ${formatDateSafe(range.to, 'dd/MM/yyyy')}`
      : formatDateSafe(range.from, 'dd/MM/yyyy');
  const canAddFromEmpty = canRecord && (canManageProducts || auth.user?.role === 'sales_staff');

  function changeRange(next: DateRange) {
    setRange(next);
    const query = new URLSearchParams(params);
    if (next.from) {
      query.set('from', next.from);
      query.set('to', next.to ?? next.from);
    } else {
      query.delete('from');
      query.delete('to');
    }
    setParams(query, { replace: true });
  }

  async function saveQuickEdit() {
    if (!quick) return;
    const amount = parseExpenseAmount(quick.amount);
    try {
      if (amount === null) throw new Error('Expense amount must be a positive number');
      await quickEdit.mutateAsync({ id: quick.id, amount, category: quick.category });
      toast.success('Expense updated');
    } catch {
      toast.error('Failed to update expense. Please try again.');
    }
    setQuick(null);
  }

  async function deleteExpense() {
    if (!deleting) return;
    try {
      await remove.mutateAsync(String(deleting.id));
      toast.success('Expense deleted');
    } catch (error) {
      console.error('Failed to delete expense:', error);
      toast.error('Failed to delete expense');
      throw error;
    }
  }

  return (
    <div className="mx-auto grid w-full max-w-6xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6" data-expenses-page>
      {/* The page header above holds the title and "Add Expense" (through ?action=add). */}
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-expense-figures>
        <MetricCard title="Total expenses" value={money(hasRange ? (page.data?.amount ?? 0) : (lifetime.data ?? 0))} description={rangeLabel} />
        <MetricCard
          title={hasRange ? 'Counted in range' : 'This month'}
          value={money(stats.data?.counted ?? 0)}
          description={hasRange ? 'spread expenses prorated' : formatDateSafe(new Date(), 'MMMM yyyy')}
        />
        <MetricCard title="Top category" value={topCategory} description={hasRange ? 'highest spend in range' : 'highest spend this month'} />
        <MetricCard title="Transactions" value={String(matching)} description={hasRange ? 'recorded in range' : 'recorded all time'} />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <SearchInput value={search} onChange={(event) => setSearch(event.target.value)} placeholder="Search by description" className="min-w-56 flex-1" />
        <DateRangePicker value={range} onChange={changeRange} />
        {range.from ? (
          <Button variant="ghost" size="sm" onClick={() => changeRange({})}>
            Clear date range
          </Button>
        ) : null}
      </div>
      <div className="flex flex-wrap gap-2" role="group" aria-label="Category">
        {['All', ...EXPENSE_CATEGORIES].map((chip) => (
          <button
            key={chip}
            type="button"
            aria-pressed={category === chip}
            onClick={() => setCategory(chip)}
            className={
              category === chip
                ? 'rounded-full bg-primary px-3 py-1 text-sm text-primary-foreground'
                : 'rounded-full border border-border px-3 py-1 text-sm'
            }
          >
            {chip}
          </button>
        ))}
      </div>
      {page.isPending ? (
        <p className="py-10 text-center text-sm text-muted-foreground">Loading expenses...</p>
      ) : rows.length === 0 ? (
        <EmptyState title="No expenses found" action={canAddFromEmpty ? { label: 'Add Expense', to: '/expenses?action=add' } : undefined} />
      ) : wide ? (
        <div
          className="max-h-[70vh] overflow-y-auto"
          onScroll={(event) => setScroll({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight || 600 })}
          data-expense-scroller
        >
          <table className="w-full text-sm" data-expense-table>
            <thead className="sticky top-0 z-10 bg-background">
              <tr className="border-b border-border text-left">
                {(['date', 'category', 'description', 'method', 'amount'] as const).map((key) => (
                  <SortableHeaderCell
                    key={key}
                    label={key === 'method' ? 'Method' : key[0]!.toUpperCase() + key.slice(1)}
                    active={sortKey === key}
                    direction={direction}
                    onSort={() => requestSort(key)}
                    align={key === 'amount' ? 'right' : 'left'}
                  />
                ))}
                <th className="w-24" />
              </tr>
            </thead>
            <tbody>
              {drawn.above > 0 ? <tr aria-hidden="true" style={{ height: drawn.above }} /> : null}
              {sorted.slice(drawn.from, drawn.to).map((row) => {
                const id = String(row.id);
                const editingRow = quick?.id === id ? quick : null;
                return (
                  <tr key={id} className="h-14 cursor-pointer border-b border-border/60 hover:bg-muted/40" onClick={() => (editingRow ? undefined : setDetail(row))} data-expense-row={id}>
                    <td className="px-3">{formatDateSafe(text(row.date).slice(0, 10), 'MMM dd, yyyy', text(row.date))}</td>
                    <td className="px-3" onClick={(event) => editingRow && event.stopPropagation()}>
                      {editingRow ? (
                        <select aria-label="Category" className="h-8 rounded border border-border bg-background px-2" value={editingRow.category} onChange={(event) => setQuick({ ...editingRow, category: event.target.value })}>
                          {EXPENSE_CATEGORIES.map((option) => (
                            <option key={option}>{option}</option>
                          ))}
                        </select>
                      ) : (
                        text(row.category)
                      )}
                    </td>
                    <td className="px-3">{text(row.description) || '-'}</td>
                    <td className="px-3">{text(row.payment_method)}</td>
                    <td className="px-3 text-right" onClick={(event) => editingRow && event.stopPropagation()}>
                      {editingRow ? (
                        <input aria-label="Amount" inputMode="decimal" className="h-8 w-28 rounded border border-border bg-background px-2 text-right" value={editingRow.amount} onChange={(event) => setQuick({ ...editingRow, amount: event.target.value })} />
                      ) : (
                        money(Number(row.amount ?? 0))
                      )}
                    </td>
                    <td className="px-2 text-right" onClick={(event) => event.stopPropagation()}>
                      {editingRow ? (
                        <span className="flex justify-end gap-1">
                          <Button size="sm" onClick={() => void saveQuickEdit()}>
                            Save
                          </Button>
                          <Button size="sm" variant="ghost" onClick={() => setQuick(null)}>
                            Cancel
                          </Button>
                        </span>
                      ) : canRecord ? (
                        <Button size="icon" variant="ghost" aria-label="Quick edit" onClick={() => setQuick({ id, amount: String(row.amount ?? ''), category: text(row.category) || 'Rent' })}>
                          <Pencil className="size-4" />
                        </Button>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
              {drawn.below > 0 ? <tr aria-hidden="true" style={{ height: drawn.below }} /> : null}
            </tbody>
          </table>
        </div>
      ) : (
        <div className="grid gap-2" data-expense-cards>
          {rows.map((row) => (
            <button key={String(row.id)} type="button" onClick={() => setDetail(row)} className="flex items-center justify-between rounded-lg border border-border p-3 text-left" data-expense-row={String(row.id)}>
              <span className="min-w-0">
                <span className="block truncate font-medium">{text(row.description) || '-'}</span>
                <span className="block text-xs text-muted-foreground">
                  {formatDateSafe(text(row.date).slice(0, 10), 'MMM dd, yyyy', text(row.date))} · {text(row.payment_method)}
                </span>
              </span>
              <span className="shrink-0 text-right">
                <span className="block font-semibold">{money(Number(row.amount ?? 0))}</span>
                <span className="block text-xs text-muted-foreground">{text(row.category)}</span>
              </span>
            </button>
          ))}
        </div>
      )}
      {rows.length < matching ? (
        <Button variant="outline" onClick={() => setLimit((current) => current + EXPENSES_PAGE_SIZE)}>
          Load older expenses ({rows.length} of {matching})
        </Button>
      ) : null}

      <ResponsiveModal open={detail !== null} onOpenChange={(open) => (open ? undefined : setDetail(null))} title="Expense detail">
        {detail ? (
          <div className="grid gap-3 pb-2 text-sm" data-expense-detail>
            <p className="text-2xl font-semibold">{money(Number(detail.amount ?? 0))}</p>
            <p className="text-muted-foreground">{text(detail.category)}</p>
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2">
              <dt className="text-muted-foreground">Description</dt>
              <dd>{text(detail.description) || 'No description'}</dd>
              <dt className="text-muted-foreground">Date</dt>
              <dd>{formatDateSafe(text(detail.date).slice(0, 10), 'MMMM dd, yyyy', text(detail.date))}</dd>
              <dt className="text-muted-foreground">Payment Method</dt>
              <dd>{text(detail.payment_method)}</dd>
              {text(detail.recorded_by_name) ? (
                <>
                  <dt className="text-muted-foreground">Recorded By</dt>
                  <dd>{text(detail.recorded_by_name)}</dd>
                </>
              ) : null}
              {text(detail.notes) ? (
                <>
                  <dt className="text-muted-foreground">Notes</dt>
                  <dd>{text(detail.notes)}</dd>
                </>
              ) : null}
            </dl>
            {canRecord ? (
              <div className="flex gap-2">
                <Button
                  variant="outline"
                  onClick={() => {
                    setEditing(detail);
                    setDetail(null);
                    setDialogOpen(true);
                  }}
                >
                  Edit
                </Button>
                <Button
                  variant="destructive"
                  onClick={() => {
                    setDeleting(detail);
                    setDetail(null);
                  }}
                >
                  Delete
                </Button>
              </div>
            ) : null}
          </div>
        ) : null}
      </ResponsiveModal>
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => (open ? undefined : setDeleting(null))}
        title="Delete Expense"
        description="Are you sure you want to delete this expense? This action cannot be undone."
        confirmLabel="Delete"
        variant="destructive"
        onConfirm={deleteExpense}
      />
      <ExpenseDialog open={dialogOpen} onOpenChange={setDialogOpen} editing={editing} userId={userId} currency={currency} />
    </div>
  );
}
