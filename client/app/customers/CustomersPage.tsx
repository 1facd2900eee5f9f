import { useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { RecordPaymentModal, useRecordCustomerPaymentMutation } from '../../components/customers';
import { usePullToRefreshHandler } from '../../components/layout';
import { Button, ConfirmDialog, PageSpinner } from '../../components/ui';
import { useAuth, useHasPermission } from '../../lib/auth';
import { formatCurrency, getActiveCurrency } from '../../lib/format/currency';
import { cn } from '../../lib/ui/cn';
import { ActivityTab } from './ActivityTab';
import { CustomerFormDialog } from './CustomerFormDialog';
import {
  CUSTOMER_TABS,
  customerEditChanges,
  isCustomerTab,
  newCustomerRow,
  overviewMetrics,
  tierThresholds,
  toCustomerView,
  type CustomerFormValues,
  type CustomerTab,
  type CustomerView,
} from './customer-view';
import { DirectoryTab } from './DirectoryTab';
import { LoyaltyTab } from './loyalty/LoyaltyTab';
import { OverviewTab } from './OverviewTab';
import {
  useCreateCustomerMutation,
  useCustomerRows,
  useDeleteCustomerMutation,
  useRetentionMetrics,
  useStoredTiers,
  useUpdateCustomerMutation,
} from './queries';

const TAB_LABELS: Record<CustomerTab, string> = {
  overview: 'Overview',
  directory: 'Directory',
  activity: 'Activity',
  loyalty: 'Loyalty Program',
};

function formOf(customer: CustomerView): CustomerFormValues {
  return {
    firstName: customer.firstName,
    lastName: customer.lastName,
    email: customer.email,
    phone: customer.phone,
    address: customer.address,
    dateOfBirth: customer.birthday,
    gender: '',
    allergies: '',
    medicalConditions: '',
  };
}

/** /customers: the directory, its activity, the overview figures and the loyalty programme. */
export function CustomerManagement() {
  const { user } = useAuth();
  const [params, setParams] = useSearchParams();
  const manageCustomers = useHasPermission('manage_customers');
  const deleteCustomers = useHasPermission('delete_customers');
  const seesBalances = useHasPermission('view_customer_balances');
  const rows = useCustomerRows();
  const storedTiers = useStoredTiers();
  const retention = useRetentionMetrics();
  const createCustomer = useCreateCustomerMutation();
  const updateCustomer = useUpdateCustomerMutation();
  const deleteCustomer = useDeleteCustomerMutation();
  const recordPayment = useRecordCustomerPaymentMutation();
  usePullToRefreshHandler(() => rows.refetch());

  const tabParam = params.get('tab');
  const tab: CustomerTab = isCustomerTab(tabParam) ? tabParam : 'overview';
  const setTab = (next: CustomerTab) => {
    const changed = new URLSearchParams(params);
    changed.set('tab', next);
    setParams(changed, { replace: true });
  };

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<CustomerView | null>(null);
  const [paying, setPaying] = useState<CustomerView | null>(null);
  const [deleting, setDeleting] = useState<CustomerView | null>(null);
  const [historyFor, setHistoryFor] = useState<{ id: string; name: string } | null>(null);

  // ?action=add opens the add dialog once, for those who may add. The held keys can settle in
  // more than one step, so a refusal is never final: the request waits for the right.
  useEffect(() => {
    if (params.get('action') !== 'add' || !manageCustomers) return;
    setAdding(true);
    const next = new URLSearchParams(params);
    next.delete('action');
    setParams(next, { replace: true });
  }, [params, manageCustomers, setParams]);

  const thresholds = useMemo(() => tierThresholds(storedTiers.data ?? []), [storedTiers.data]);
  const customers = useMemo(() => (rows.data ?? []).map((row) => toCustomerView(row, thresholds)), [rows.data, thresholds]);
  const metrics = useMemo(() => overviewMetrics(customers, thresholds), [customers, thresholds]);

  async function saveNew(values: CustomerFormValues) {
    try {
      const id = await createCustomer.mutateAsync(newCustomerRow(values, new Date().toISOString()));
      toast.success('Customer added successfully');
      setAdding(false);
      setSelectedId(id);
      setTab('directory');
    } catch (error) {
      toast.error('Failed to create customer locally');
      throw error;
    }
  }

  async function saveEdit(values: CustomerFormValues) {
    if (!editing) return;
    try {
      await updateCustomer.mutateAsync({ id: editing.id, changes: customerEditChanges(values) });
      toast.success('Customer updated successfully');
      setEditing(null);
    } catch (error) {
      toast.error('Failed to update customer');
      throw error;
    }
  }

  async function pay(amount: number, method: string, notes: string) {
    if (!paying) return;
    try {
      const balance = await recordPayment.mutateAsync({ customerId: paying.id, amount, paymentMethod: method, notes });
      toast.success('Payment recorded successfully');
      setPaying((current) => (current ? { ...current, outstanding_balance: balance } : current));
    } catch (error) {
      toast.error('Failed to record payment');
      throw error;
    }
  }

  async function remove() {
    if (!deleting) return;
    try {
      await deleteCustomer.mutateAsync(deleting.id);
      toast.success('Customer deleted');
      if (selectedId === deleting.id) setSelectedId(null);
    } catch (error) {
      toast.error('Failed to delete customer');
      throw error;
    }
  }

  let body;
  if (rows.isPending) {
    body = <PageSpinner />;
  } else if (rows.isError) {
    body = (
      <div role="alert" className="flex flex-col items-center gap-3 rounded-xl border border-border bg-card px-6 py-12 text-center">
        <h3 className="font-display text-base font-semibold">Couldn't load customers on this device</h3>
        <p className="max-w-sm text-sm text-muted-foreground">
          The customer list couldn't be read from this device's local database. Nothing is lost — try again.
        </p>
        <Button variant="outline" size="sm" onClick={() => void rows.refetch()}>
          Retry
        </Button>
      </div>
    );
  } else if (tab === 'overview') {
    body = <OverviewTab metrics={metrics} retention={retention.data} />;
  } else if (tab === 'directory') {
    body = (
      <DirectoryTab
        customers={customers}
        permissions={{ seesBalances, manageCustomers, deleteCustomers }}
        selectedId={selectedId}
        onSelect={setSelectedId}
        onAdd={() => setAdding(true)}
        onEdit={setEditing}
        onRecordPayment={setPaying}
        onViewHistory={(customer) => {
          setSelectedId(null);
          setHistoryFor({ id: customer.id, name: customer.name });
          setTab('activity');
        }}
        onDelete={setDeleting}
      />
    );
  } else if (tab === 'activity') {
    body = <ActivityTab customerFilter={historyFor} onClearCustomer={() => setHistoryFor(null)} isAuditor={user?.role === 'auditor'} />;
  } else {
    body = <LoyaltyTab />;
  }

  const owes = deleting !== null && deleting.outstanding_balance > 0;
  return (
    <div className="mx-auto grid w-full max-w-6xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6" id="customers-page">
      <div className="flex gap-1 overflow-x-auto rounded-xl bg-muted p-1" role="tablist">
        {CUSTOMER_TABS.map((value) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={tab === value}
            data-customers-tab={value}
            onClick={() => setTab(value)}
            className={cn('flex-1 rounded-lg px-3 py-1.5 text-sm font-medium whitespace-nowrap', tab === value ? 'bg-card shadow-sm' : 'text-muted-foreground')}
          >
            {TAB_LABELS[value]}
          </button>
        ))}
      </div>
      {body}
      <CustomerFormDialog open={adding} onOpenChange={setAdding} mode="add" onSave={saveNew} />
      <CustomerFormDialog
        open={editing !== null}
        onOpenChange={(open) => !open && setEditing(null)}
        mode="edit"
        initial={editing ? formOf(editing) : undefined}
        onSave={saveEdit}
      />
      <RecordPaymentModal
        open={paying !== null}
        onOpenChange={(open) => !open && setPaying(null)}
        customer={paying}
        currency={getActiveCurrency()}
        onSubmit={pay}
      />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={owes ? "Can't Delete Customer" : 'Delete Customer'}
        description={
          !deleting
            ? undefined
            : owes
              ? `${deleting.name} has an outstanding balance of ${formatCurrency(deleting.outstanding_balance)}. Settle or write off their balance before deleting - deleting them anyway would erase what they owe from your reports while the sale stays on the books.`
              : `Are you sure you want to delete ${deleting.name}? They will be removed from the customer directory. Their past sales stay on record. This can't be undone from here.`
        }
        confirmLabel={owes ? 'OK' : 'Delete'}
        hideCancel={owes}
        variant={owes ? 'default' : 'destructive'}
        onConfirm={owes ? () => undefined : remove}
      />
    </div>
  );
}
