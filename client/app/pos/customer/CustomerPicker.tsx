import { ChevronRight, UserPlus, UserRound, X } from 'lucide-react';
import { useMemo, useState, type ChangeEvent, type FormEvent, type ReactNode } from 'react';
import { toast } from 'sonner';
import { Button, FormField, Input, ResponsiveModal, SearchInput } from '../../../components/ui';
import { useHasPermission } from '../../../lib/auth';
import { cn } from '../../../lib/ui/cn';
import type { PosCustomer } from '../types';
import { customerMatches, fullName, initials, newPosCustomerRow, type NewCustomerFields } from './customer-search';
import { useCreatePosCustomer, usePosCustomers } from './queries';

export interface CustomerPickerProps {
  customer: PosCustomer | null;
  onChange(customer: PosCustomer | null): void;
}

const EMPTY_FIELDS: NewCustomerFields = { firstName: '', lastName: '', phone: '' };

/** The sale's customer: the trigger, the "Select customer" dialog and "Add new customer". */
export function CustomerPicker({ customer, onChange }: CustomerPickerProps) {
  const customers = usePosCustomers();
  const [open, setOpen] = useState(false);
  // Points change with every sale: the list's row is fresher than the one picked earlier.
  const shown = (customer && customers.data?.find((row) => row.id === customer.id)) || customer;

  return (
    <div className="flex items-center gap-2 rounded-xl border border-border bg-card p-2" data-testid="customer-picker">
      <button
        type="button"
        onClick={() => setOpen(true)}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-lg px-1 py-1 text-left hover:bg-muted"
        data-testid="customer-trigger"
      >
        <span className="flex size-9 shrink-0 items-center justify-center rounded-full bg-muted text-sm font-semibold">
          {shown ? initials(shown) : <UserRound className="size-4" aria-hidden />}
        </span>
        {shown ? (
          <span className="grid min-w-0 flex-1">
            <span className="truncate text-sm font-semibold">{fullName(shown)}</span>
            <span className="truncate text-xs text-muted-foreground">
              {shown.phone || 'No phone'} · {shown.loyalty_points ?? 0} pts
            </span>
          </span>
        ) : (
          <span className="grid min-w-0 flex-1">
            <span className="text-sm font-semibold">Walk-in customer</span>
            <span className="text-xs text-muted-foreground">Tap to search or add</span>
          </span>
        )}
        <ChevronRight className="size-4 shrink-0 text-muted-foreground" aria-hidden />
      </button>
      {customer ? (
        <Button variant="ghost" size="icon" aria-label="Clear customer" onClick={() => onChange(null)} data-testid="clear-customer">
          <X className="size-4" />
        </Button>
      ) : null}
      <SelectCustomerDialog
        open={open}
        onOpenChange={setOpen}
        customers={customers.data}
        loading={customers.isLoading}
        selectedId={customer?.id ?? null}
        onSelect={(chosen) => {
          onChange(chosen);
          setOpen(false);
        }}
      />
    </div>
  );
}

interface SelectCustomerDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  customers: readonly PosCustomer[] | undefined;
  loading: boolean;
  selectedId: string | null;
  onSelect(customer: PosCustomer | null): void;
}

function SelectCustomerDialog({ open, onOpenChange, customers, loading, selectedId, onSelect }: SelectCustomerDialogProps) {
  const canAdd = useHasPermission('manage_customers');
  const [search, setSearch] = useState('');
  const [adding, setAdding] = useState(false);
  const matches = useMemo(() => (customers ?? []).filter((row) => customerMatches(row, search)), [customers, search]);

  const changeOpen = (next: boolean) => {
    if (!next) {
      setSearch('');
      setAdding(false);
    }
    onOpenChange(next);
  };
  const select = (chosen: PosCustomer | null) => {
    setSearch('');
    setAdding(false);
    onSelect(chosen);
  };

  return (
    <ResponsiveModal open={open} onOpenChange={changeOpen} title="Select customer">
      {adding ? (
        <NewCustomerForm onCancel={() => setAdding(false)} onCreated={select} />
      ) : (
        <div className="grid gap-3">
          <SearchInput
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search by name or phone"
            aria-label="Search customers"
            autoFocus
          />
          {canAdd ? (
            <Button variant="outline" onClick={() => setAdding(true)} data-testid="add-customer">
              <UserPlus className="size-4" />
              Add new customer
            </Button>
          ) : null}
          <p className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">
            {search.trim() ? 'Matching customers' : 'All customers'}
          </p>
          <ul className="grid gap-1" data-testid="customer-options">
            <li>
              <CustomerOption
                selected={selectedId === null}
                badge={<UserRound className="size-4" aria-hidden />}
                title="Walk-in customer"
                detail="No account needed"
                onClick={() => select(null)}
              />
            </li>
            {loading ? <li className="px-3 py-2 text-sm text-muted-foreground">Loading customers...</li> : null}
            {matches.map((row) => (
              <li key={row.id}>
                <CustomerOption
                  selected={selectedId === row.id}
                  badge={initials(row)}
                  title={fullName(row)}
                  detail={row.phone || 'No phone'}
                  points={row.loyalty_points ?? 0}
                  onClick={() => select(row)}
                />
              </li>
            ))}
          </ul>
        </div>
      )}
    </ResponsiveModal>
  );
}

interface CustomerOptionProps {
  selected: boolean;
  badge: ReactNode;
  title: string;
  detail: string;
  points?: number;
  onClick(): void;
}

function CustomerOption({ selected, badge, title, detail, points, onClick }: CustomerOptionProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={selected}
      className={cn('flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-muted', selected && 'bg-muted')}
    >
      <span className="flex size-9 shrink-0 items-center justify-center rounded-full bg-primary/10 text-sm font-semibold text-primary">{badge}</span>
      <span className="grid min-w-0 flex-1">
        <span className="truncate text-sm font-medium" data-option-title>
          {title}
        </span>
        <span className="truncate text-xs text-muted-foreground">{detail}</span>
      </span>
      {points !== undefined ? <span className="shrink-0 text-xs text-muted-foreground">{points} pts</span> : null}
    </button>
  );
}

function NewCustomerForm({ onCancel, onCreated }: { onCancel(): void; onCreated(customer: PosCustomer): void }) {
  const create = useCreatePosCustomer();
  const [fields, setFields] = useState<NewCustomerFields>(EMPTY_FIELDS);
  const set = (key: keyof NewCustomerFields) => (event: ChangeEvent<HTMLInputElement>) =>
    setFields((current) => ({ ...current, [key]: event.target.value }));

  async function save(event: FormEvent) {
    event.preventDefault();
    if (create.isPending) return;
    if (!fields.firstName.trim()) {
      toast.error('First name is required');
      return;
    }
    const row = newPosCustomerRow(fields, crypto.randomUUID(), new Date().toISOString());
    try {
      await create.mutateAsync(row);
      toast.success('Customer created successfully');
      onCreated(row);
    } catch (error) {
      console.error('Failed to create customer', error);
      toast.error('Failed to create customer');
    }
  }

  return (
    <form className="grid gap-3" onSubmit={(event) => void save(event)} data-testid="new-customer-form">
      <FormField label="First name">
        <Input value={fields.firstName} onChange={set('firstName')} autoFocus autoComplete="off" />
      </FormField>
      <FormField label="Last name">
        <Input value={fields.lastName} onChange={set('lastName')} autoComplete="off" />
      </FormField>
      <FormField label="Phone">
        <Input value={fields.phone} onChange={set('phone')} type="tel" autoComplete="off" />
      </FormField>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel} disabled={create.isPending}>
          Cancel
        </Button>
        <Button type="submit" disabled={create.isPending}>
          {create.isPending ? 'Saving...' : 'Save & select'}
        </Button>
      </div>
    </form>
  );
}
