import { Star, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { Button, DateRangePicker, EmptyState, SearchInput } from '../../components/ui';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import type { DateRange } from '../../lib/format/dates';
import { genericFuzzySearch } from '../../lib/search';
import { useDebouncedValue } from '../../lib/ui/hooks';
import { itemsLabel } from './customer-view';
import { lastVisitText, SEARCH_DEBOUNCE_MS } from './DirectoryTab';
import { useCustomerTransactions } from './queries';

interface ActivityRow {
  id: string;
  transactionNumber: string;
  customerId: string;
  customerName: string;
  amount: number;
  points: number;
  date: string;
  items: string;
}

function toActivityRow(row: Row): ActivityRow {
  const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));
  return {
    id: text(row.id),
    transactionNumber: text(row.transaction_number),
    customerId: text(row.customer_id),
    customerName: `${text(row.first_name)} ${text(row.last_name)}`.trim(),
    amount: Number(row.total_amount ?? 0) || 0,
    points: Number(row.points_earned ?? 0) || 0,
    date: text(row.transaction_date),
    items: itemsLabel(row.item_names, row.item_count),
  };
}

export interface ActivityTabProps {
  customerFilter: { id: string; name: string } | null;
  onClearCustomer: () => void;
  isAuditor: boolean;
}

export function ActivityTab({ customerFilter, onClearCustomer, isAuditor }: ActivityTabProps) {
  const [term, setTerm] = useState('');
  const settled = useDebouncedValue(term, SEARCH_DEBOUNCE_MS);
  const [range, setRange] = useState<DateRange>({});
  const ranged = Boolean(range.from || range.to);
  // A search or a customer loads the whole history once; until then the last 30 days.
  const [fullHistory, setFullHistory] = useState(false);
  useEffect(() => {
    if (!ranged && (settled.trim() || customerFilter)) setFullHistory(true);
  }, [settled, customerFilter, ranged]);
  const transactions = useCustomerTransactions(fullHistory, ranged ? range : {});

  const rows = useMemo(() => {
    let list = (transactions.data ?? []).map(toActivityRow);
    if (customerFilter) list = list.filter((r) => r.customerId === customerFilter.id);
    if (settled.trim()) list = genericFuzzySearch(settled, list, ['customerName', 'transactionNumber']).results;
    return list;
  }, [transactions.data, customerFilter, settled]);

  return (
    <div className="grid gap-3" data-tab="activity">
      <div className="flex flex-wrap items-center gap-2">
        <SearchInput
          id="activity-search"
          className="min-w-56 flex-1"
          placeholder="Search by customer or transaction ID"
          value={term}
          onChange={(event) => setTerm(event.target.value)}
        />
        <DateRangePicker value={range} onChange={setRange} />
        {ranged ? (
          <Button variant="ghost" size="sm" onClick={() => setRange({})}>
            Clear date range
          </Button>
        ) : null}
      </div>
      {customerFilter ? (
        <div className="flex items-center gap-2 rounded-lg bg-muted px-3 py-2 text-sm" id="activity-customer-filter">
          Showing history for {customerFilter.name}
          <Button variant="ghost" size="icon" aria-label="Clear customer filter" onClick={onClearCustomer}>
            <X className="size-4" />
          </Button>
        </div>
      ) : !fullHistory && !ranged ? (
        <p className="text-sm text-muted-foreground">
          Showing last 30 days. Search, select a date range, or select a customer to look further back.
        </p>
      ) : null}
      {rows.length === 0 ? (
        <EmptyState
          title="No transactions found"
          action={isAuditor ? undefined : { label: 'Go to POS', to: '/pos' }}
        />
      ) : (
        <div className="overflow-x-auto rounded-xl border border-border bg-card">
          <table className="w-full text-sm">
            <thead className="border-b border-border text-left text-xs text-muted-foreground uppercase">
              <tr>
                <th className="px-3 py-2">Txn ID</th>
                <th className="px-3 py-2">Customer</th>
                <th className="px-3 py-2">Amount</th>
                <th className="px-3 py-2">Points</th>
                <th className="px-3 py-2">Date</th>
                <th className="px-3 py-2">Items</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id} className="border-b border-border last:border-0" data-transaction-id={r.id}>
                  <td className="px-3 py-2 font-mono text-xs">{r.transactionNumber}</td>
                  <td className="px-3 py-2">{r.customerName}</td>
                  <td className="px-3 py-2">{formatCurrency(r.amount)}</td>
                  <td className="px-3 py-2">
                    {r.points > 0 ? (
                      <span className="inline-flex items-center gap-1">
                        <Star className="size-3.5 text-amber-500" /> {r.points}
                      </span>
                    ) : (
                      '-'
                    )}
                  </td>
                  <td className="px-3 py-2 text-muted-foreground">{lastVisitText(r.date)}</td>
                  <td className="px-3 py-2 text-muted-foreground">{r.items}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
