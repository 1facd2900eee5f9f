import { AlertTriangle, FileText } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { Button, EmptyState, PageSpinner, SearchInput } from '../../components/ui';
import { useAuth, useHasPermission } from '../../lib/auth';
import { useCore } from '../../lib/core';
import { formatCurrency } from '../../lib/format/currency';
import { formatDateToDDMMYYYY } from '../../lib/format/dates';
import { cn } from '../../lib/ui/cn';
import { useDebouncedValue } from '../../lib/ui/hooks';
import { PrescriptionFormScreen } from './PrescriptionFormScreen';
import {
  actionsFor,
  initials,
  LIST_TABS,
  listPrescriptions,
  PRIORITY_LABELS,
  STATUS_LABELS,
  type ListTab,
  type PrescriptionView,
  type StatusAction,
} from './prescription-view';
import { usePrescriptions, useUpdatePrescriptionStatus } from './queries';

const ACTION_LABELS: Record<StatusAction, string> = {
  process: 'Process',
  edit: 'Edit',
  markReady: 'Mark Ready',
  dispense: 'Dispense',
  dispenseRefill: 'Dispense Refill',
  processReturn: 'Process Return',
};


function Detail({ p, onAction }: { p: PrescriptionView; onAction: (action: StatusAction) => void }) {
  const dispense = useHasPermission('dispense_prescriptions');
  const manage = useHasPermission('manage_prescriptions');
  const actions = actionsFor(p, { dispense, manage });
  return (
    <div className="grid gap-4" data-prescription-detail={p.id}>
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="font-display text-lg font-semibold">{p.patientName}</h2>
          <p className="text-sm text-muted-foreground">
            {p.prescriptionNumber} · <span data-status>{STATUS_LABELS[p.status]}</span>
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          {actions.map((action) => (
            <Button key={action} size="sm" variant={action === 'edit' || action === 'processReturn' ? 'outline' : 'default'} data-action={action} onClick={() => onAction(action)}>
              {ACTION_LABELS[action]}
            </Button>
          ))}
        </div>
      </div>
      <dl className="grid grid-cols-2 gap-3 text-sm">
        <div>
          <dt className="text-xs text-muted-foreground">Patient</dt>
          <dd>
            {p.patientName} · {p.patientPhone || 'N/A'} · Age {p.patientAge || 'N/A'}
          </dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">Prescriber</dt>
          <dd>
            {p.doctorName} · Licence {p.doctorLicense || '-'}
          </dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">Priority</dt>
          <dd>{PRIORITY_LABELS[p.priority]}</dd>
        </div>
        <div>
          <dt className="text-xs text-muted-foreground">Issued</dt>
          <dd>{formatDateToDDMMYYYY(p.dateIssued)}</dd>
        </div>
      </dl>
      <div className="grid gap-2">
        <h3 className="text-sm font-semibold">Medications</h3>
        <ul className="grid gap-2">
          {p.medications.map((m) => (
            <li key={m.id} className="flex justify-between gap-2 rounded-lg border border-border p-2 text-sm">
              <span className="grid">
                <span className="font-medium">
                  {m.productName} {m.strength}
                </span>
                <span className="text-xs text-muted-foreground">
                  {m.dosage} · Qty {m.quantity} · Refills {m.refillsUsed}/{m.refillsAuthorized}
                </span>
              </span>
              <span>{formatCurrency(m.cost)}</span>
            </li>
          ))}
        </ul>
        <p className="flex justify-between text-sm font-semibold">
          <span>Total Cost:</span>
          <span>{formatCurrency(p.totalCost)}</span>
        </p>
      </div>
      {p.notes ? (
        <div className="grid gap-1">
          <h3 className="text-sm font-semibold">Clinical Notes</h3>
          <p className="text-sm text-muted-foreground">{p.notes}</p>
        </div>
      ) : null}
    </div>
  );
}

/** /prescriptions: the verification queue, refills and the hand-off to the till. */
export function PrescriptionManagement() {
  const core = useCore();
  const navigate = useNavigate();
  const { user } = useAuth();
  const [params, setParams] = useSearchParams();
  const manage = useHasPermission('manage_prescriptions');
  const manageStaff = useHasPermission('manage_staff');
  const list = usePrescriptions();
  const updateStatus = useUpdatePrescriptionStatus();
  const [tab, setTab] = useState<ListTab>('all');
  const [term, setTerm] = useState('');
  const settled = useDebouncedValue(term, 200);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  const listed = useMemo(() => listPrescriptions(list.data ?? [], tab, settled), [list.data, tab, settled]);
  const selected = (list.data ?? []).find((p) => p.id === selectedId) ?? null;

  const formOpen = manage && (params.get('action') === 'add' || params.has('edit_rx'));
  if (formOpen) {
    return <PrescriptionFormScreen editId={params.get('edit_rx')} onDone={(next) => setParams(next, { replace: true })} params={params} />;
  }

  async function act(p: PrescriptionView, action: StatusAction) {
    const setStatus = async (status: string) => {
      try {
        await updateStatus.mutateAsync({ id: p.id, status });
      } catch {
        toast.error('Failed to update prescription status');
      }
    };
    switch (action) {
      case 'process':
        return setStatus('in_progress');
      case 'markReady':
        return setStatus('ready');
      case 'edit':
        return navigate(`/prescriptions?action=add&edit_rx=${encodeURIComponent(p.id)}`);
      case 'dispense':
        return navigate(`/pos?dispense_rx=${encodeURIComponent(p.id)}`);
      case 'dispenseRefill':
        return navigate(`/pos?dispense_rx=${encodeURIComponent(p.id)}&refill=1`);
      case 'processReturn': {
        const sale = await core.call('getSaleForPrescription', [p.id]).catch(() => null);
        if (!sale?.id) {
          toast.error('No linked sale found for this prescription; nothing to return.');
          return;
        }
        return navigate(`/pos?tab=history&return_sale=${encodeURIComponent(String(sale.id))}`);
      }
    }
  }

  const canAdd = manageStaff || user?.role === 'specialist';
  let listBody;
  if (list.isPending) listBody = <PageSpinner />;
  else if (listed.results.length === 0)
    listBody = (
      <EmptyState
        title="No prescriptions match"
        action={canAdd ? { label: 'Add Prescription', to: '/prescriptions?action=add' } : undefined}
      />
    );
  else
    listBody = (
      <ul className="grid gap-2" id="prescription-list">
        {listed.results.map((p) => (
          <li key={p.id}>
            <button
              type="button"
              data-prescription-id={p.id}
              onClick={() => setSelectedId(p.id)}
              className={cn(
                'flex w-full items-center gap-3 rounded-xl border border-border bg-card p-3 text-left hover:bg-muted',
                p.id === selectedId && 'border-primary',
              )}
            >
              <span className="grid size-10 shrink-0 place-items-center rounded-full bg-primary/10 text-sm font-semibold text-primary">{initials(p.patientName)}</span>
              <span className="grid min-w-0 flex-1">
                <span className="flex items-center gap-1 font-medium">
                  {p.priority !== 'normal' ? <AlertTriangle className="size-4 text-amber-500" aria-label={PRIORITY_LABELS[p.priority]} /> : null}
                  <span className="truncate">{p.patientName}</span>
                </span>
                <span className="truncate text-xs text-muted-foreground">
                  {p.medications[0] ? `${p.medications[0].productName} ${p.medications[0].strength}`.trim() : ''} · {formatDateToDDMMYYYY(p.dateIssued)}
                </span>
              </span>
              <span className="grid justify-items-end gap-1 text-xs">
                <span className="rounded-full bg-muted px-2 py-0.5" data-status-label>
                  {STATUS_LABELS[p.status]}
                </span>
                {p.hasRefillDue ? (
                  <span className="rounded-full bg-amber-500/15 px-2 py-0.5 text-amber-700" data-refill-due>
                    Refill due
                  </span>
                ) : null}
              </span>
            </button>
          </li>
        ))}
      </ul>
    );

  return (
    <div className="mx-auto grid w-full max-w-6xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6" id="prescriptions-page">
      <div className="flex gap-1 overflow-x-auto" role="tablist">
        {LIST_TABS.map((t) => (
          <Button key={t.value} role="tab" aria-selected={tab === t.value} size="sm" variant={tab === t.value ? 'default' : 'outline'} data-rx-tab={t.value} onClick={() => setTab(t.value)}>
            {t.label}
          </Button>
        ))}
      </div>
      <SearchInput id="prescription-search" placeholder="Search by patient or medication" value={term} onChange={(e) => setTerm(e.target.value)} />
      {listed.isFuzzyFallback ? <p className="rounded-lg bg-muted px-3 py-2 text-sm">Did you mean? (No exact matches found)</p> : null}
      <div className="grid gap-4 lg:grid-cols-[minmax(0,1fr)_minmax(0,1fr)]">
        <section>{listBody}</section>
        <section className="rounded-xl border border-border bg-card p-4">
          {selected ? (
            <Detail p={selected} onAction={(action) => void act(selected, action)} />
          ) : (
            <div className="grid place-items-center gap-2 py-12 text-center text-muted-foreground">
              <FileText className="size-8" aria-hidden />
              <p>No Prescription Selected</p>
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
