// The prescriptions page's view of its rows: labels, the list's filters and search, the actions
// each status offers, and the form's checks and rows.
import { addDays } from 'date-fns';
import type { Row } from '../../lib/core/operations';
import { genericFuzzySearch } from '../../lib/search';

export const STATUS_LABELS = {
  pending: 'Needs verification',
  in_progress: 'In progress',
  ready: 'Ready for pickup',
  dispensed: 'Dispensed',
  completed: 'Filled',
  on_hold: 'On hold',
  partially_dispensed: 'Partially dispensed',
  cancelled: 'Cancelled',
} as const;
export type PrescriptionStatus = keyof typeof STATUS_LABELS;

export const PRIORITY_LABELS = { normal: 'Normal', urgent: 'Urgent', stat: 'STAT' } as const;
export type Priority = keyof typeof PRIORITY_LABELS;

/** A stored value outside the list reads as pending. */
export function statusOf(value: unknown): PrescriptionStatus {
  return typeof value === 'string' && value in STATUS_LABELS ? (value as PrescriptionStatus) : 'pending';
}

export function priorityOf(value: unknown): Priority {
  return typeof value === 'string' && value in PRIORITY_LABELS ? (value as Priority) : 'normal';
}

export interface Medication {
  id: string;
  productName: string;
  strength: string;
  dosage: string;
  quantity: number;
  instructions: string;
  available: true;
  cost: number;
  unitCost: number;
  refillsAuthorized: number;
  refillsUsed: number;
  refillIntervalDays: number;
  nextRefillDate: string;
}

export interface PrescriptionView {
  id: string;
  prescriptionNumber: string;
  patientName: string;
  patientPhone: string;
  patientAge: number;
  doctorName: string;
  doctorLicense: string;
  dateIssued: string;
  dateDispensed: string;
  status: PrescriptionStatus;
  priority: Priority;
  medications: Medication[];
  insurance: string;
  totalCost: number;
  notes: string;
  hasRefillDue: boolean;
}

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const num = (value: unknown): number => {
  const n = Number(value);
  return value === null || value === undefined || value === '' || !Number.isFinite(n) ? 0 : n;
};

export function toMedication(item: Row): Medication {
  const interval = num(item.refill_interval_days);
  return {
    id: text(item.id),
    productName: text(item.product_name),
    strength: text(item.strength),
    dosage: text(item.dosage),
    quantity: num(item.quantity),
    instructions: text(item.instructions),
    available: true,
    cost: num(item.cost),
    unitCost: num(item.unit_cost),
    refillsAuthorized: num(item.refills_authorized),
    refillsUsed: num(item.refills_used),
    refillIntervalDays: interval === 0 ? 30 : interval,
    nextRefillDate: text(item.next_refill_date),
  };
}

export function toPrescriptionView(row: Row, items: readonly Row[], refillDue: boolean): PrescriptionView {
  return {
    id: text(row.id),
    prescriptionNumber: text(row.prescription_number),
    patientName: text(row.patient_name),
    patientPhone: text(row.patient_phone),
    patientAge: num(row.patient_age),
    doctorName: text(row.doctor_name),
    doctorLicense: text(row.doctor_license),
    dateIssued: text(row.issued_at),
    dateDispensed: text(row.dispensed_at),
    status: statusOf(row.status),
    priority: priorityOf(row.priority),
    medications: items.map(toMedication),
    insurance: text(row.insurance),
    totalCost: num(row.total_cost),
    notes: text(row.notes),
    hasRefillDue: refillDue,
  };
}

/** First letters of the first and last word; a single word's first two letters; "?" for none. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0]!.slice(0, 2).toUpperCase();
  return (words[0]![0]! + words.at(-1)![0]!).toUpperCase();
}

export type ListTab = 'all' | 'pending' | 'refills' | 'ready' | 'history';
export const LIST_TABS: ReadonlyArray<{ value: ListTab; label: string }> = [
  { value: 'all', label: 'All' },
  { value: 'pending', label: 'Needs verification' },
  { value: 'refills', label: 'Refills due' },
  { value: 'ready', label: 'Ready for pickup' },
  { value: 'history', label: 'History' },
];

export function inTab(p: PrescriptionView, tab: ListTab): boolean {
  switch (tab) {
    case 'pending':
      return p.status === 'pending';
    case 'refills':
      return p.hasRefillDue;
    case 'ready':
      return p.status === 'ready';
    case 'history':
      return p.status === 'completed';
    default:
      return true;
  }
}

export function listPrescriptions(all: readonly PrescriptionView[], tab: ListTab, term: string): { results: PrescriptionView[]; isFuzzyFallback: boolean } {
  const inList = all.filter((p) => inTab(p, tab));
  if (!term.trim()) return { results: inList, isFuzzyFallback: false };
  return genericFuzzySearch(term, inList, ['patientName', 'prescriptionNumber', 'doctorName']);
}

export type StatusAction = 'process' | 'edit' | 'markReady' | 'dispense' | 'dispenseRefill' | 'processReturn';

export interface PrescriptionPermissions {
  dispense: boolean;
  manage: boolean;
}

/** What the detail panel offers for the status, by permission. */
export function actionsFor(p: Pick<PrescriptionView, 'status' | 'hasRefillDue'>, can: PrescriptionPermissions): StatusAction[] {
  const actions: StatusAction[] = [];
  switch (p.status) {
    case 'pending':
      if (can.dispense) actions.push('process');
      if (can.manage) actions.push('edit');
      break;
    case 'in_progress':
      if (can.dispense) actions.push('markReady');
      break;
    case 'ready':
      if (can.dispense) actions.push('dispense');
      break;
    case 'dispensed':
    case 'completed':
      if (p.hasRefillDue && can.dispense) actions.push('dispenseRefill');
      actions.push('processReturn');
      break;
    default:
      break;
  }
  return actions;
}

/** "RX-", the year, "-", the last three digits of the time in milliseconds. Not unique. */
export function prescriptionNumber(now: Date): string {
  return `RX-${now.getFullYear()}-${String(now.getTime()).slice(-3)}`;
}

export interface PrescriptionForm {
  patientName: string;
  patientPhone: string;
  patientAge: string;
  doctorName: string;
  doctorLicense: string;
  priority: Priority;
  insurance: string;
  notes: string;
}

export const EMPTY_FORM: PrescriptionForm = {
  patientName: '',
  patientPhone: '',
  patientAge: '',
  doctorName: '',
  doctorLicense: '',
  priority: 'normal',
  insurance: '',
  notes: '',
};

export const REQUIRED_FIELDS_MESSAGE = 'Please fill in all required fields and add at least one medication';

export function formIsComplete(form: PrescriptionForm, medications: readonly unknown[]): boolean {
  return Boolean(
    form.patientName.trim() && form.patientPhone.trim() && form.doctorName.trim() && form.doctorLicense.trim() && medications.length > 0,
  );
}

/** A whole number from 0 to 120; anything else reads as 0. */
export function clampAge(typed: string): number {
  const n = Math.trunc(Number(typed));
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, 120);
}

export function formOf(p: PrescriptionView): PrescriptionForm {
  return {
    patientName: p.patientName,
    patientPhone: p.patientPhone,
    patientAge: p.patientAge ? String(p.patientAge) : '',
    doctorName: p.doctorName,
    doctorLicense: p.doctorLicense,
    priority: p.priority,
    insurance: p.insurance,
    notes: p.notes,
  };
}

/** The record's editable fields as they are written. */
export function recordFields(form: PrescriptionForm, totalCost: number): Row {
  return {
    patient_name: form.patientName.trim(),
    patient_phone: form.patientPhone.trim(),
    patient_age: clampAge(form.patientAge),
    doctor_name: form.doctorName.trim(),
    doctor_license: form.doctorLicense.trim(),
    priority: form.priority,
    insurance: form.insurance,
    notes: form.notes,
    total_cost: totalCost,
  };
}

export function medicationFields(m: Medication): Row {
  return {
    product_name: m.productName,
    strength: m.strength,
    dosage: m.dosage,
    quantity: m.quantity,
    instructions: m.instructions,
    cost: m.cost,
    unit_cost: m.unitCost,
    refills_authorized: m.refillsAuthorized,
    refill_interval_days: m.refillIntervalDays,
  };
}

/** A new prescription and its items, stamped now; each item's next refill a whole interval away. */
export function newPrescriptionRows(
  form: PrescriptionForm,
  medications: readonly Medication[],
  totalCost: number,
  userId: string | null,
  now: Date,
): { prescription: Row; items: Row[] } {
  const at = now.toISOString();
  return {
    prescription: {
      prescription_number: prescriptionNumber(now),
      ...recordFields(form, totalCost),
      user_id: userId,
      status: 'pending',
      issued_at: at,
      created_at: at,
      updated_at: at,
    },
    items: medications.map((m) => ({
      ...medicationFields(m),
      next_refill_date: addDays(now, m.refillIntervalDays).toISOString(),
      created_at: at,
      updated_at: at,
    })),
  };
}

export interface MedicationEntry {
  productName: string;
  strength: string;
  quantity: string;
  dosage: string;
  unitCost: string;
  refillsAuthorized: string;
  refillIntervalDays: string;
  instructions: string;
}

export const EMPTY_ENTRY: MedicationEntry = {
  productName: '',
  strength: '',
  quantity: '1',
  dosage: '',
  unitCost: '',
  refillsAuthorized: '',
  refillIntervalDays: '',
  instructions: '',
};

/** The distinct product names of the available batches. */
export function productNames(batches: readonly Row[]): string[] {
  return [...new Set(batches.map((b) => text(b.product_name)).filter(Boolean))];
}

/** That product's distinct recorded strengths. */
export function strengthsFor(batches: readonly Row[], name: string): string[] {
  return [...new Set(batches.filter((b) => text(b.product_name) === name).map((b) => text(b.m_strength)).filter(Boolean))];
}

export type EntryCheck =
  | { ok: false; message: string }
  | { ok: true; unitCost: number; quantity: number; refillsAuthorized: number; refillIntervalDays: number };

/** The entry's checks, then the unit cost (typed, else the batch's selling price). */
export function checkEntry(entry: MedicationEntry, batches: readonly Row[]): EntryCheck {
  if (!entry.productName.trim() || !entry.dosage.trim()) return { ok: false, message: 'Please fill in medication name and dosage' };
  const quantity = Math.trunc(Number(entry.quantity));
  if (!Number.isFinite(quantity) || quantity <= 0) return { ok: false, message: 'Please enter a valid quantity' };
  // A product that comes in strengths needs one chosen; the lookup below would only say "not found".
  if (!entry.strength.trim() && strengthsFor(batches, entry.productName).length > 0) {
    return { ok: false, message: `Please select a strength for ${entry.productName}` };
  }
  const batch = batches.find((b) => text(b.product_name) === entry.productName && text(b.m_strength) === entry.strength);
  if (!batch) return { ok: false, message: 'Selected product not found' };
  const typed = entry.unitCost.trim() === '' ? Number.NaN : Number(entry.unitCost);
  const refills = Math.trunc(Number(entry.refillsAuthorized));
  const interval = Math.trunc(Number(entry.refillIntervalDays));
  return {
    ok: true,
    quantity,
    unitCost: Number.isFinite(typed) ? typed : num(batch.selling_price),
    refillsAuthorized: entry.refillsAuthorized.trim() !== '' && Number.isFinite(refills) && refills > 0 ? refills : 0,
    refillIntervalDays: entry.refillIntervalDays.trim() !== '' && Number.isFinite(interval) && interval > 0 ? interval : 30,
  };
}

export function entryOf(m: Medication): MedicationEntry {
  return {
    productName: m.productName,
    strength: m.strength,
    quantity: String(m.quantity),
    dosage: m.dosage,
    unitCost: String(m.unitCost),
    refillsAuthorized: String(m.refillsAuthorized),
    refillIntervalDays: String(m.refillIntervalDays),
    instructions: m.instructions,
  };
}
