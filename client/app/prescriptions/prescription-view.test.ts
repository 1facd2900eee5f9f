import { describe, expect, it } from 'vitest';
import {
  actionsFor,
  checkEntry,
  clampAge,
  EMPTY_ENTRY,
  EMPTY_FORM,
  formIsComplete,
  initials,
  listPrescriptions,
  newPrescriptionRows,
  prescriptionNumber,
  priorityOf,
  productNames,
  statusOf,
  strengthsFor,
  toPrescriptionView,
  type ListTab,
  type PrescriptionStatus,
} from './prescription-view';

const rx = (id: string, status: string, refillDue = false, extra: Record<string, unknown> = {}) =>
  toPrescriptionView({ id, status, patient_name: `Patient ${id}`, prescription_number: `RX-2026-${id}`, doctor_name: 'Dr Eze', ...extra }, [], refillDue);

describe('labels', () => {
  it.each([
    ['completed', 'completed'],
    ['in_progress', 'in_progress'],
    ['shipped', 'pending'],
    [null, 'pending'],
  ])('status %j reads as %s', (stored, status) => {
    expect(statusOf(stored)).toBe(status);
  });
  it.each([
    ['stat', 'stat'],
    ['whenever', 'normal'],
  ])('priority %j reads as %s', (stored, priority) => {
    expect(priorityOf(stored)).toBe(priority);
  });
  it.each([
    ['Ada Obi', 'AO'],
    ['Ada Ngozi Obi', 'AO'],
    ['ada', 'AD'],
    ['  ', '?'],
  ])('initials of %j', (name, want) => {
    expect(initials(name)).toBe(want);
  });
});

describe('list', () => {
  const all = [rx('1', 'pending'), rx('2', 'completed', true), rx('3', 'ready'), rx('4', 'completed'), rx('5', 'in_progress')];
  it.each([
    ['all', ['1', '2', '3', '4', '5']],
    ['pending', ['1']],
    ['refills', ['2']],
    ['ready', ['3']],
    ['history', ['2', '4']],
  ] as Array<[ListTab, string[]]>)('tab %s', (tab, ids) => {
    expect(listPrescriptions(all, tab, '').results.map((p) => p.id)).toEqual(ids);
  });
  it('searches the number and flags a fuzzy fallback', () => {
    expect(listPrescriptions(all, 'all', 'RX-2026-3').results.map((p) => p.id)).toEqual(['3']);
    const fuzzy = listPrescriptions([rx('9', 'pending', false, { patient_name: 'Margaret' })], 'all', 'Margret');
    expect(fuzzy.isFuzzyFallback).toBe(true);
    expect(fuzzy.results).toHaveLength(1);
  });
});

describe('status actions', () => {
  const both = { dispense: true, manage: true };
  it.each([
    ['pending', false, both, ['process', 'edit']],
    ['pending', false, { dispense: false, manage: true }, ['edit']],
    ['in_progress', false, both, ['markReady']],
    ['ready', false, both, ['dispense']],
    ['ready', false, { dispense: false, manage: true }, []],
    ['completed', true, both, ['dispenseRefill', 'processReturn']],
    ['completed', false, both, ['processReturn']],
    ['dispensed', true, { dispense: false, manage: false }, ['processReturn']],
    ['on_hold', false, both, []],
    ['cancelled', false, both, []],
  ] as Array<[PrescriptionStatus, boolean, { dispense: boolean; manage: boolean }, string[]]>)('%s (refill due %s)', (status, hasRefillDue, can, want) => {
    expect(actionsFor({ status, hasRefillDue }, can)).toEqual(want);
  });
});

describe('form', () => {
  it('numbers a prescription from the year and the last three digits of the time', () => {
    const at = new Date(2025, 5, 1, 12, 0, 0, 417);
    expect(prescriptionNumber(at)).toBe(`RX-2025-${String(at.getTime()).slice(-3)}`);
  });
  it.each([
    ['42', 42],
    ['130', 120],
    ['-3', 0],
    ['7.9', 7],
    ['x', 0],
  ])('age %j is %d', (typed, age) => {
    expect(clampAge(typed)).toBe(age);
  });
  it('needs patient, phone, doctor, licence and a medication', () => {
    const full = { ...EMPTY_FORM, patientName: 'Ada', patientPhone: '0800', doctorName: 'Dr Eze', doctorLicense: 'L-1' };
    expect(formIsComplete(full, [{}])).toBe(true);
    expect(formIsComplete(full, [])).toBe(false);
    expect(formIsComplete({ ...full, doctorLicense: ' ' }, [{}])).toBe(false);
  });
  it('builds a pending prescription with each item one interval ahead', () => {
    const now = new Date('2026-03-01T10:00:00.000Z');
    const med = { id: '', productName: 'Amoxil', strength: '250mg', dosage: '1 tds', quantity: 2, instructions: '', available: true as const, cost: 10, unitCost: 5, refillsAuthorized: 1, refillsUsed: 0, refillIntervalDays: 30, nextRefillDate: '' };
    const { prescription, items } = newPrescriptionRows({ ...EMPTY_FORM, patientName: ' Ada ', patientAge: '200' }, [med], 10, 'u1', now);
    expect(prescription).toMatchObject({ status: 'pending', patient_name: 'Ada', patient_age: 120, user_id: 'u1', total_cost: 10, issued_at: now.toISOString() });
    expect(new Date(String(items[0]!.next_refill_date)).getTime() - now.getTime()).toBe(30 * 86_400_000);
  });
});

describe('medication entry', () => {
  const batches = [
    { product_name: 'Amoxil', m_strength: '250mg', selling_price: 12 },
    { product_name: 'Amoxil', m_strength: '500mg', selling_price: 20 },
    { product_name: 'Amoxil', m_strength: '500mg', selling_price: 20 },
    { product_name: 'Gauze', m_strength: null, selling_price: 3 },
  ];
  const entry = { ...EMPTY_ENTRY, productName: 'Amoxil', strength: '500mg', dosage: '1 bd', quantity: '2' };
  it('offers distinct names and strengths', () => {
    expect(productNames(batches)).toEqual(['Amoxil', 'Gauze']);
    expect(strengthsFor(batches, 'Amoxil')).toEqual(['250mg', '500mg']);
    expect(strengthsFor(batches, 'Gauze')).toEqual([]);
  });
  it.each([
    ['no dosage', { ...entry, dosage: '' }, 'Please fill in medication name and dosage'],
    ['no product', { ...entry, productName: '' }, 'Please fill in medication name and dosage'],
    ['quantity 0', { ...entry, quantity: '0' }, 'Please enter a valid quantity'],
    ['unknown strength', { ...entry, strength: '1g' }, 'Selected product not found'],
    ['no strength for a product that has strengths', { ...entry, strength: '' }, 'Please select a strength for Amoxil'],
    ['an unknown product', { ...entry, productName: 'Ibuprofen', strength: '' }, 'Selected product not found'],
  ])('refuses %s', (_name, typed, message) => {
    expect(checkEntry(typed, batches)).toEqual({ ok: false, message });
  });
  it('takes the catalogue price unless a unit cost is typed, 0 refills and 30 days by default', () => {
    expect(checkEntry(entry, batches)).toEqual({ ok: true, quantity: 2, unitCost: 20, refillsAuthorized: 0, refillIntervalDays: 30 });
    expect(checkEntry({ ...entry, unitCost: '-5', refillsAuthorized: '2', refillIntervalDays: '14' }, batches)).toEqual({
      ok: true,
      quantity: 2,
      unitCost: -5,
      refillsAuthorized: 2,
      refillIntervalDays: 14,
    });
  });
  it('finds a product without a strength only by an empty strength', () => {
    expect(checkEntry({ ...entry, productName: 'Gauze', strength: '' }, batches)).toMatchObject({ ok: true, unitCost: 3 });
  });
});
