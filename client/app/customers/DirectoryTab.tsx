import { format as formatDate } from 'date-fns';
import { Pencil, History, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Button, EmptyState, ResponsiveDetailPanel, SearchInput, SortableHeaderCell, useSortableData } from '../../components/ui';
import { formatCurrency } from '../../lib/format/currency';
import { useDebouncedValue, useMediaQuery, WIDE_QUERY } from '../../lib/ui/hooks';
import { cn } from '../../lib/ui/cn';
import { contactOf, contactSortKey, debtSummary, filterCustomers, type CustomerView, type DirectoryFilter } from './customer-view';

export const SEARCH_DEBOUNCE_MS = 200;


export function lastVisitText(value: string): string {
  if (!value) return '-';
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '-' : formatDate(at, 'dd/MM/yyyy HH:mm');
}

const SORTS = {
  customer: (c: CustomerView) => c.name,
  contact: contactSortKey,
  tier: (c: CustomerView) => c.tier,
  points: (c: CustomerView) => c.points,
  balance: (c: CustomerView) => c.outstanding_balance,
  lastVisit: (c: CustomerView) => (c.lastVisit ? new Date(c.lastVisit) : null),
};

export interface DirectoryPermissions {
  seesBalances: boolean;
  manageCustomers: boolean;
  deleteCustomers: boolean;
}

export interface DirectoryTabProps {
  customers: CustomerView[];
  permissions: DirectoryPermissions;
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  onAdd: () => void;
  onEdit: (customer: CustomerView) => void;
  onRecordPayment: (customer: CustomerView) => void;
  onViewHistory: (customer: CustomerView) => void;
  onDelete: (customer: CustomerView) => void;
}

function Detail({ label, value }: { label: string; value: string }) {
  return (
    <div className="grid gap-0.5">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="text-sm font-medium">{value}</dd>
    </div>
  );
}

export function CustomerDetail({ customer, permissions, onEdit, onRecordPayment, onViewHistory, onDelete }: { customer: CustomerView } & Pick<DirectoryTabProps, 'permissions' | 'onEdit' | 'onRecordPayment' | 'onViewHistory' | 'onDelete'>) {
  return (
    <div className="grid gap-4 p-5" data-customer-detail={customer.id}>
      <div>
        <h2 className="font-display text-xl font-semibold">{customer.name}</h2>
        <p className="text-sm text-muted-foreground">
          {customer.tier} · {customer.email || 'No email'}
        </p>
      </div>
      <dl className="grid grid-cols-2 gap-3">
        <Detail label="Phone" value={customer.phone || 'Not provided'} />
        <Detail label="Address" value={customer.address || 'Not provided'} />
        <Detail label="Date of Birth" value={customer.birthday || 'Not provided'} />
        <Detail label="Joined" value={customer.joinDate} />
        <Detail label="Total Spent" value={formatCurrency(customer.totalSpent)} />
        <Detail label="Visits" value={String(customer.visitCount)} />
        <Detail label="Loyalty Points" value={`${customer.points} pts`} />
        <Detail label="Last Visit" value={lastVisitText(customer.lastVisit)} />
      </dl>
      {permissions.seesBalances && customer.outstanding_balance > 0 ? (
        <div className="flex items-center justify-between gap-3 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3" data-outstanding>
          <div>
            <p className="text-xs text-muted-foreground">Outstanding balance</p>
            <p className="font-semibold" data-balance>
              {formatCurrency(customer.outstanding_balance)}
            </p>
          </div>
          <Button size="sm" id="detail-record-payment" onClick={() => onRecordPayment(customer)}>
            Record Payment
          </Button>
        </div>
      ) : null}
      <div className="flex flex-wrap gap-2">
        {permissions.manageCustomers ? (
          <Button variant="outline" size="sm" id="detail-edit" onClick={() => onEdit(customer)}>
            <Pencil className="size-4" /> Edit Profile
          </Button>
        ) : null}
        <Button variant="outline" size="sm" id="detail-history" onClick={() => onViewHistory(customer)}>
          <History className="size-4" /> View History
        </Button>
        {permissions.deleteCustomers ? (
          <Button variant="ghost" size="icon" id="detail-delete" aria-label="Delete customer" onClick={() => onDelete(customer)}>
            <Trash2 className="size-4 text-destructive" />
          </Button>
        ) : null}
      </div>
    </div>
  );
}

export function DirectoryTab(props: DirectoryTabProps) {
  const { customers, permissions, selectedId, onSelect, onAdd } = props;
  const wide = useMediaQuery(WIDE_QUERY);
  const [term, setTerm] = useState('');
  const settled = useDebouncedValue(term, SEARCH_DEBOUNCE_MS);
  const [filter, setFilter] = useState<DirectoryFilter>('all');
  const searched = useMemo(
    () => filterCustomers(customers, { filter, term: settled, seesBalances: permissions.seesBalances }),
    [customers, filter, settled, permissions.seesBalances],
  );
  const { sorted, sortKey, direction, requestSort } = useSortableData(searched.results, SORTS);
  const summary = permissions.seesBalances ? debtSummary(customers, (n) => formatCurrency(n)) : null;
  const selected = customers.find((c) => c.id === selectedId) ?? null;

  const chips: Array<{ value: DirectoryFilter; label: string }> = [
    { value: 'all', label: 'All' },
    ...(permissions.seesBalances ? [{ value: 'debt' as const, label: 'Has debt' }] : []),
    { value: 'loyalty', label: 'Loyalty members' },
  ];

  let body;
  if (customers.length === 0) {
    body = (
      <EmptyState
        title="No customers found"
        action={permissions.manageCustomers ? { label: 'Add Customer', onClick: onAdd } : undefined}
      />
    );
  } else if (sorted.length === 0) {
    body = <EmptyState title="No customers found" />;
  } else if (wide) {
    const header = (key: keyof typeof SORTS, label: string) => (
      <SortableHeaderCell label={label} active={sortKey === key} direction={direction} onSort={() => requestSort(key)} />
    );
    body = (
      <div className="overflow-x-auto rounded-xl border border-border bg-card">
        <table className="w-full text-sm">
          <thead className="border-b border-border text-left">
            <tr>
              {header('customer', 'Customer')}
              {header('contact', 'Contact')}
              {header('tier', 'Tier')}
              {header('points', 'Points')}
              {permissions.seesBalances ? header('balance', 'Balance') : null}
              {header('lastVisit', 'Last Visit')}
            </tr>
          </thead>
          <tbody>
            {sorted.map((c) => (
              <tr
                key={c.id}
                data-customer-id={c.id}
                className={cn('cursor-pointer border-b border-border last:border-0 hover:bg-muted', c.id === selectedId && 'bg-muted')}
                onClick={() => onSelect(c.id)}
              >
                <td className="px-3 py-2 font-medium">{c.name}</td>
                <td className="px-3 py-2 text-muted-foreground">{contactOf(c)}</td>
                <td className="px-3 py-2">{c.tier}</td>
                <td className="px-3 py-2">{c.points}</td>
                {permissions.seesBalances ? (
                  <td className={cn('px-3 py-2', c.outstanding_balance > 0 && 'font-semibold text-amber-600')} data-balance-cell>
                    {formatCurrency(c.outstanding_balance)}
                  </td>
                ) : null}
                <td className="px-3 py-2 text-muted-foreground">{lastVisitText(c.lastVisit)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  } else {
    body = (
      <ul className="grid gap-2">
        {sorted.map((c) => (
          <li key={c.id}>
            <button
              type="button"
              data-customer-id={c.id}
              onClick={() => onSelect(c.id)}
              className="flex w-full items-center justify-between gap-3 rounded-xl border border-border bg-card p-3 text-left"
            >
              <span className="grid">
                <span className="font-medium">{c.name}</span>
                <span className="text-xs text-muted-foreground">
                  {contactOf(c)} · {c.tier} · {c.points} pts
                </span>
              </span>
              {permissions.seesBalances && c.outstanding_balance > 0 ? (
                <span className="text-sm font-semibold text-amber-600" data-balance-cell>
                  {formatCurrency(c.outstanding_balance)}
                </span>
              ) : null}
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <div className="grid gap-3" data-tab="directory">
      <SearchInput
        id="customer-search"
        placeholder="Search customers by name, email, or phone"
        value={term}
        onChange={(event) => setTerm(event.target.value)}
      />
      <div className="flex flex-wrap items-center gap-2">
        {chips.map((chip) => (
          <Button key={chip.value} size="sm" variant={filter === chip.value ? 'default' : 'outline'} onClick={() => setFilter(chip.value)} data-chip={chip.value}>
            {chip.label}
          </Button>
        ))}
        {summary ? (
          <span className="text-sm text-muted-foreground" id="debt-summary">
            {summary}
          </span>
        ) : null}
      </div>
      {body}
      <ResponsiveDetailPanel open={selected !== null} onOpenChange={(open) => !open && onSelect(null)} title={selected?.name ?? 'Customer'}>
        {selected ? <CustomerDetail customer={selected} {...props} /> : null}
      </ResponsiveDetailPanel>
    </div>
  );
}
