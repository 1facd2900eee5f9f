// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import JsBarcode from 'jsbarcode';
import { afterEach, describe, expect, it } from 'vitest';
import type { ReceiptRecord } from '../../lib/core/pure-ops';
import { StoreContext, type StoreContextValue } from '../../lib/store/store-context';
import { mapStorage } from '../../lib/testing/map-storage';
import { readPaperSize } from './paper-size';
import { ReceiptView, barcodeShape, documentNumber } from './ReceiptView';

afterEach(cleanup);

const SALE_ID = '5a3f1c20-0000-4000-8000-000000000000';
const record = (changes: Partial<ReceiptRecord> = {}): ReceiptRecord => ({
  id: SALE_ID,
  date: '2026-03-01T10:00:00.000Z',
  cashier: 'Ada Obi',
  items: [{ id: 'p-1', name: 'Paracetamol', quantity: 3, unit_price: 1450, subtotal: 4350 }],
  customer: null,
  subtotal: 4350,
  tax: 0,
  discount: 0,
  total: 4350,
  paymentMethod: 'cash',
  amountPaid: 4350,
  change: 0,
  ...changes,
});

function show(transaction: ReceiptRecord, profile: Record<string, unknown> = {}, vat = 7.5, documentType: 'receipt' | 'tax' | 'quote' = 'receipt') {
  const store = { storeProfile: { name: 'Main Pharmacy', currency: 'NGN', ...profile }, vatPercentage: vat } as unknown as StoreContextValue;
  render(
    <StoreContext.Provider value={store}>
      <ReceiptView transaction={transaction} paperSize="thermal" documentType={documentType} />
    </StoreContext.Provider>,
  );
  return screen.getByTestId('receipt-view').textContent ?? '';
}

describe('ReceiptView', () => {
  it.each([
    ['receipt', 'RCT-5A3F1C20'],
    ['tax', 'INV-5A3F1C20'],
    ['quote', 'QTE-5A3F1C20'],
  ] as const)('a %s is numbered %s', (type, number) => {
    expect(documentNumber(SALE_ID, type)).toBe(number);
  });

  it.each([
    [{ receipt_footer: null }, true],
    [{ receipt_footer: '' }, false],
  ])('footer %j prints the default thanks: %s', (profile, printed) => {
    expect(show(record(), profile).includes('Thank you for your patronage!')).toBe(printed);
  });

  it.each([
    ['a cash sale paid exactly', false, record()],
    ['a cash sale with change', true, record({ amountPaid: 5000, change: 650 })],
    ['a credit sale', true, record({ paymentMethod: 'credit', amountPaid: 0 })],
  ])('%s shows "Total paid:": %s', (_, shown, transaction) => {
    const text = show(transaction);
    expect(text).toContain('Payment type:');
    expect(text.includes('Total paid:')).toBe(shown);
  });

  it('a stored sale printed after a VAT change shows the current rate beside the stored tax', () => {
    const text = show(record({ subtotal: 1000, tax: 75, total: 1075, amountPaid: 1075 }), {}, 10);
    expect(text).toContain('Tax (10%):');
    expect(text).toContain('75');
  });

  it('a mixed sale lists each split; a quote shows no payment and no barcode', () => {
    const mixed = record({ paymentMethod: 'mixed', paymentSplits: [{ method: 'cash', amount: 700 }, { method: 'credit', amount: 300 }], total: 1000, amountPaid: 700 });
    const text = show(mixed);
    expect(text).toContain('Payment Breakdown (MIXED)');
    expect(text).toContain('credit:');
    cleanup();
    const quote = show(record({ paymentMethod: '', amountPaid: 0 }), {}, 0, 'quote');
    expect(quote).toContain('Proforma Invoice');
    expect(quote).toContain('Indicative pricing only - not a tax invoice. Prices may change before purchase.');
    expect(quote).not.toContain('Payment type:');
    expect(screen.queryByTestId('receipt-barcode')).toBeNull();
  });

  it('the barcode shows unless switched off, and the credit line unless hidden', () => {
    show(record());
    expect(screen.getByTestId('receipt-barcode').querySelector('path')?.getAttribute('d')?.split('M').length).toBeGreaterThan(10);
    cleanup();
    const text = show(record(), { show_barcode_on_receipt: 0, hide_powered_by: 1 });
    expect(screen.queryByTestId('receipt-barcode')).toBeNull();
    expect(text).not.toContain('Powered by');
  });

  it.each([
    ['a4', 'a4'],
    ['thermal', 'thermal'],
    ['A4', 'thermal'],
    ['letter', 'thermal'],
  ])('a stored paper size %s reads as %s', (stored, size) => {
    Object.assign(globalThis, { localStorage: mapStorage({ receipt_paper_size: stored }) });
    expect(readPaperSize()).toBe(size);
  });

  // The path must draw exactly the bars the barcode library draws as separate rectangles.
  it.each([
    ['thermal', 1, '3f2504e0-4f89-11d3-9a0c-0305e82c3301'],
    ['a4', 1.2, '3f2504e0-4f89-11d3-9a0c-0305e82c3301'],
    ['a4', 1.2, 'A1'],
  ])('the %s barcode has the library\'s bars for %s', (_paper, barWidth, value) => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    JsBarcode(svg, value, { format: 'CODE128', displayValue: false, width: barWidth, height: 30, margin: 0 });
    const group = svg.querySelector('g');
    const offset = Number(/translate\(([-\d.]+)/.exec(group?.getAttribute('transform') ?? '')?.[1] ?? 0);
    const expected = [...(group?.querySelectorAll('rect') ?? [])].map((rect) => [
      Number(rect.getAttribute('x')) + offset,
      Number(rect.getAttribute('width')),
    ]);
    const shape = barcodeShape(value, barWidth);
    const drawn = [...(shape?.bars.matchAll(/M([-\d.e]+) 0h([-\d.e]+)v30h/g) ?? [])].map((m) => [Number(m[1]), Number(m[2])]);
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.map(([x, w]) => [Number(x!.toFixed(6)), Number(w!.toFixed(6))])).toEqual(
      expected.map(([x, w]) => [Number(x!.toFixed(6)), Number(w!.toFixed(6))]),
    );
    expect(shape?.width).toBeCloseTo(Number(svg.getAttribute('width')?.replace('px', '')), 6);
  });
});
