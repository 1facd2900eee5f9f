import { ArrowLeft, Pencil } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import { Button, FormField, Input } from '../../components/ui';
import { useAuth } from '../../lib/auth';
import { useCore } from '../../lib/core';
import { formatCurrency, getCurrencySymbol } from '../../lib/format/currency';
import { useRaisesToasts } from '../../lib/ui/toast-clearance';
import {
  checkEntry,
  clampAge,
  EMPTY_ENTRY,
  EMPTY_FORM,
  entryOf,
  formIsComplete,
  formOf,
  medicationFields,
  newPrescriptionRows,
  PRIORITY_LABELS,
  productNames,
  recordFields,
  REQUIRED_FIELDS_MESSAGE,
  strengthsFor,
  toPrescriptionView,
  type Medication,
  type MedicationEntry,
  type Priority,
  type PrescriptionForm,
} from './prescription-view';
import { useAvailableBatches, useCreatePrescription, useSavePrescriptionEdit } from './queries';

const selectClass = 'h-10 rounded-md border border-input bg-card px-3 text-sm';

export interface PrescriptionFormScreenProps {
  editId: string | null;
  params: URLSearchParams;
  onDone: (next: URLSearchParams) => void;
}

/** The full-screen form that creates a prescription or edits one with its medications. */
export function PrescriptionFormScreen({ editId, params, onDone }: PrescriptionFormScreenProps) {
  const core = useCore();
  const { user } = useAuth();
  const batches = useAvailableBatches(true);
  const create = useCreatePrescription();
  const saveEdit = useSavePrescriptionEdit();
  const symbol = getCurrencySymbol();
  const [form, setForm] = useState<PrescriptionForm>(EMPTY_FORM);
  const [medications, setMedications] = useState<Medication[]>([]);
  const [entry, setEntry] = useState<MedicationEntry>(EMPTY_ENTRY);
  const [entryCost, setEntryCost] = useState(0);
  const [loaded, setLoaded] = useState<{ number: string; form: PrescriptionForm; medications: Medication[] } | null>(null);
  const [saving, setSaving] = useState(false);
  // "Create Prescription" stays clear of the toasts its own checks raise.
  const actions = useRaisesToasts<HTMLDivElement>();
  const available = batches.data ?? [];

  // The record being edited, read afresh.
  useEffect(() => {
    if (!editId) {
      setLoaded(null);
      return;
    }
    let cancelled = false;
    (async () => {
      try {
        const row = await core.call('getPrescriptionById', [editId]);
        if (cancelled) return;
        if (!row) {
          toast.error('Prescription not found');
          return;
        }
        const items = await core.call('getPrescriptionItems', [editId]);
        if (cancelled) return;
        const view = toPrescriptionView(row, items, false);
        setLoaded({ number: view.prescriptionNumber, form: formOf(view), medications: view.medications });
        setForm(formOf(view));
        setMedications(view.medications);
      } catch {
        if (!cancelled) toast.error('Failed to load prescription for editing');
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [editId, core]);

  // The entry's computed line cost follows what is typed.
  useEffect(() => {
    const check = checkEntry(entry, available);
    const quantity = Math.trunc(Number(entry.quantity)) || 0;
    const unit = check.ok ? check.unitCost : Number(entry.unitCost) || 0;
    let current = true;
    core
      .call('lineCost', [unit, quantity])
      .then((cost) => current && setEntryCost(cost))
      .catch(() => current && setEntryCost(0));
    return () => {
      current = false;
    };
  }, [entry, available, core]);

  const names = productNames(available);
  const strengths = strengthsFor(available, entry.productName);
  const setField = (key: keyof PrescriptionForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const setEntryField = (key: keyof MedicationEntry) => (e: { target: { value: string } }) => setEntry((x) => ({ ...x, [key]: e.target.value }));

  async function addMedication() {
    const check = checkEntry(entry, available);
    if (!check.ok) {
      toast.error(check.message);
      return;
    }
    const cost = await core.call('lineCost', [check.unitCost, check.quantity]);
    setMedications((list) => [
      ...list,
      {
        id: '',
        productName: entry.productName,
        strength: entry.strength,
        dosage: entry.dosage,
        quantity: check.quantity,
        instructions: entry.instructions,
        available: true,
        cost,
        unitCost: check.unitCost,
        refillsAuthorized: check.refillsAuthorized,
        refillsUsed: 0,
        refillIntervalDays: check.refillIntervalDays,
        nextRefillDate: '',
      },
    ]);
    setEntry(EMPTY_ENTRY);
  }

  function close(extra?: (next: URLSearchParams) => void) {
    const next = new URLSearchParams(params);
    next.delete('action');
    next.delete('edit_rx');
    extra?.(next);
    onDone(next);
  }

  function reset() {
    setForm(loaded?.form ?? EMPTY_FORM);
    setMedications(loaded?.medications ?? []);
    setEntry(EMPTY_ENTRY);
  }

  async function save() {
    if (!formIsComplete(form, medications)) {
      toast.error(REQUIRED_FIELDS_MESSAGE);
      return;
    }
    setSaving(true);
    try {
      // The sum goes through the core's rounding, as each line did.
      const total = await core.call('lineCost', [medications.reduce((sum, m) => sum + m.cost, 0), 1]);
      if (editId) {
        await saveEdit.mutateAsync({ id: editId, fields: recordFields(form, total), medications: medications.map(medicationFields) });
        toast.success('Prescription updated successfully!');
        close((next) => next.set('tab', 'queue'));
      } else {
        await create.mutateAsync(newPrescriptionRows(form, medications, total, user?.id ?? null, new Date()));
        toast.success('Prescription created successfully!');
        setForm(EMPTY_FORM);
        setMedications([]);
        setEntry(EMPTY_ENTRY);
        close();
      }
    } catch {
      toast.error('Failed to save prescription');
    } finally {
      setSaving(false);
    }
  }

  const total = medications.reduce((sum, m) => sum + m.cost, 0);
  return (
    <section className="mx-auto grid w-full max-w-4xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6" id="prescription-form" aria-label="New Prescription">
      <div className="flex items-center gap-2">
        <Button variant="ghost" size="icon" aria-label="Back" onClick={() => close()}>
          <ArrowLeft className="size-4" />
        </Button>
        <h1 className="font-display text-lg font-semibold">{editId ? `Edit Prescription ${loaded?.number ?? ''}`.trim() : 'Create New Prescription'}</h1>
      </div>
      <section className="grid gap-3 rounded-xl border border-border bg-card p-4 sm:grid-cols-2">
        <FormField label="Patient Name *">
          <Input id="rx-patient-name" value={form.patientName} onChange={setField('patientName')} />
        </FormField>
        <FormField label="Phone Number *">
          <Input id="rx-patient-phone" type="tel" value={form.patientPhone} onChange={setField('patientPhone')} />
        </FormField>
        <FormField label="Age">
          <Input
            id="rx-patient-age"
            inputMode="numeric"
            value={form.patientAge}
            onChange={(e) => setForm((f) => ({ ...f, patientAge: e.target.value === '' ? '' : String(clampAge(e.target.value)) }))}
          />
        </FormField>
        <FormField label="Doctor Name *">
          <Input id="rx-doctor-name" value={form.doctorName} onChange={setField('doctorName')} />
        </FormField>
        <FormField label="License Number *">
          <Input id="rx-doctor-license" value={form.doctorLicense} onChange={setField('doctorLicense')} />
        </FormField>
        <FormField label="Priority">
          <select id="rx-priority" className={selectClass} value={form.priority} onChange={(e) => setForm((f) => ({ ...f, priority: e.target.value as Priority }))}>
            {(Object.keys(PRIORITY_LABELS) as Priority[]).map((p) => (
              <option key={p} value={p}>
                {PRIORITY_LABELS[p]}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Insurance (Optional)">
          <Input id="rx-insurance" value={form.insurance} onChange={setField('insurance')} />
        </FormField>
      </section>
      <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
        <h2 className="font-semibold">Medications</h2>
        <div className="grid gap-3 sm:grid-cols-2">
          <FormField label="Product Name *">
            <select
              id="rx-med-product"
              className={selectClass}
              value={entry.productName}
              onChange={(e) => setEntry((x) => ({ ...x, productName: e.target.value, strength: '' }))}
            >
              <option value="">Select a product</option>
              {names.map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </FormField>
          <FormField label="Strength *">
            {strengths.length > 0 ? (
              <select id="rx-med-strength" className={selectClass} value={entry.strength} onChange={setEntryField('strength')}>
                <option value="">Select strength</option>
                {strengths.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
            ) : (
              <Input id="rx-med-strength" value={entry.strength} onChange={setEntryField('strength')} />
            )}
          </FormField>
          <FormField label="Quantity *">
            <Input id="rx-med-quantity" type="number" min={1} step={1} value={entry.quantity} onChange={setEntryField('quantity')} />
          </FormField>
          <FormField label="Dosage *">
            <Input id="rx-med-dosage" value={entry.dosage} onChange={setEntryField('dosage')} />
          </FormField>
          <FormField label={`Unit Cost (${symbol})`} hint="Leave empty to use catalog price">
            <Input id="rx-med-unit-cost" inputMode="decimal" value={entry.unitCost} onChange={setEntryField('unitCost')} />
          </FormField>
          <FormField label={`Total Cost (${symbol})`}>
            <Input id="rx-med-total" readOnly value={entryCost.toFixed(2)} />
          </FormField>
          <FormField label="Refills Authorized">
            <Input id="rx-med-refills" inputMode="numeric" value={entry.refillsAuthorized} onChange={setEntryField('refillsAuthorized')} />
          </FormField>
          <FormField label="Refill Interval (Days)">
            <Input id="rx-med-interval" inputMode="numeric" value={entry.refillIntervalDays} onChange={setEntryField('refillIntervalDays')} />
          </FormField>
          <FormField label="Instructions">
            <Input id="rx-med-instructions" value={entry.instructions} onChange={setEntryField('instructions')} />
          </FormField>
        </div>
        <Button variant="outline" className="justify-self-start" id="rx-add-medication" onClick={() => void addMedication()}>
          Add Medication
        </Button>
        {medications.length > 0 ? (
          <ul className="grid gap-2" id="rx-medications">
            {medications.map((m, index) => (
              <li key={`${m.productName}-${index}`} className="flex items-center justify-between gap-2 rounded-lg border border-border p-2 text-sm">
                <span className="grid">
                  <span className="font-medium">
                    {m.productName} {m.strength}
                  </span>
                  <span className="text-xs text-muted-foreground">
                    {m.dosage} · Qty {m.quantity} · Refills {m.refillsAuthorized} every {m.refillIntervalDays} days
                  </span>
                </span>
                <span className="flex items-center gap-1">
                  {formatCurrency(m.cost)}
                  <Button
                    variant="ghost"
                    size="icon"
                    aria-label={`Edit ${m.productName}`}
                    onClick={() => {
                      setEntry(entryOf(m));
                      setMedications((list) => list.filter((_, i) => i !== index));
                    }}
                  >
                    <Pencil className="size-4" />
                  </Button>
                </span>
              </li>
            ))}
          </ul>
        ) : null}
        <p className="flex justify-between text-sm font-semibold">
          <span>Total Cost:</span>
          <span>{formatCurrency(total)}</span>
        </p>
      </section>
      <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
        <FormField label="Additional Notes (Optional)">
          <textarea id="rx-notes" className="min-h-16 rounded-md border border-input bg-card px-3 py-2 text-sm" value={form.notes} onChange={setField('notes')} />
        </FormField>
      </section>
      <div ref={actions} className="flex flex-wrap justify-end gap-2">
        {editId ? (
          <Button variant="ghost" onClick={() => close()}>
            Cancel Edit
          </Button>
        ) : null}
        <Button variant="outline" onClick={reset}>
          {editId ? 'Reset Form' : 'Clear Form'}
        </Button>
        <Button id="rx-save" onClick={() => void save()} disabled={saving}>
          {editId ? 'Update Prescription' : 'Create Prescription'}
        </Button>
      </div>
    </section>
  );
}
