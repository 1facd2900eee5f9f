// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findProductByBarcode, getCrossSellSuggestions, handleBarcodeScan, type BarcodeScanHandlers } from './index';
import { createWedgeListener } from './wedge';

describe('wedge listener', () => {
  let scans: string[];
  let listener: (event: KeyboardEvent) => void;
  let search: HTMLInputElement;
  let pageKeys: string[];
  const recordPage = (event: KeyboardEvent) => pageKeys.push(event.key);

  beforeEach(() => {
    vi.useFakeTimers();
    scans = [];
    pageKeys = [];
    listener = createWedgeListener({ onScan: (code) => scans.push(code), timeOf: () => Date.now() });
    window.addEventListener('keydown', listener, { capture: true });
    window.addEventListener('keydown', recordPage);
    search = document.createElement('input');
    document.body.append(search);
  });
  afterEach(() => {
    window.removeEventListener('keydown', listener, { capture: true });
    window.removeEventListener('keydown', recordPage);
    document.body.replaceChildren();
    vi.useRealTimers();
  });

  /** Types `keys` at `gap` ms apart (`enterGap` before the last key) and answers the ended key's event. */
  function type(keys: string[], gap: number, { enterGap = gap, target = document.body as HTMLElement, init = {} as KeyboardEventInit } = {}) {
    let last: KeyboardEvent | null = null;
    keys.forEach((key, i) => {
      if (i > 0) vi.advanceTimersByTime(i === keys.length - 1 ? enterGap : gap);
      last = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(last);
    });
    return last!;
  }
  const code = (text: string) => [...text];

  it.each([
    { name: 'seven digits at 20 ms, Enter 20 ms later', keys: [...code('6001234'), 'Enter'], gap: 20, scanned: ['6001234'] },
    { name: 'seven digits at 80 ms', keys: [...code('6001234'), 'Enter'], gap: 80, scanned: [] },
    { name: 'three characters and Enter', keys: [...code('600'), 'Enter'], gap: 10, scanned: [] },
    { name: 'four characters, the minimum', keys: [...code('6001'), 'Enter'], gap: 10, scanned: ['6001'] },
    { name: 'gaps of exactly 50 ms', keys: [...code('600123'), 'Enter'], gap: 50, scanned: ['600123'] },
    { name: 'gaps of 51 ms', keys: [...code('600123'), 'Enter'], gap: 51, scanned: [] },
    { name: 'Enter 51 ms after a quick burst', keys: [...code('600123'), 'Enter'], gap: 10, enterGap: 51, scanned: [] },
    { name: 'Tab ends a scan', keys: [...code('ABC-77'), 'Tab'], gap: 15, scanned: ['ABC-77'] },
    { name: 'Shift between capitals is kept out of the code', keys: ['Shift', 'A', 'Shift', 'B', '1', '2', 'Enter'], gap: 10, scanned: ['AB12'] },
    { name: 'another named key empties the buffer', keys: ['6', '0', '0', 'ArrowLeft', '1', '2', '3', 'Enter'], gap: 10, scanned: [] },
    { name: 'a slow first key starts a new buffer at the quick ones', keys: ['9', ...code('6001234'), 'Enter'], gap: 10, scanned: ['96001234'] },
  ])('$name', ({ keys, gap, enterGap, scanned }) => {
    const ended = type(keys, gap, { enterGap });
    expect(scans).toEqual(scanned);
    // A scan's Enter stops there; any other key goes on to the page.
    expect(ended.defaultPrevented).toBe(scanned.length > 0);
    expect(pageKeys.includes(ended.key)).toBe(scanned.length === 0);
  });

  it('a slow burst after a pause restarts the buffer', () => {
    type(code('12'), 10);
    vi.advanceTimersByTime(500);
    type([...code('600123'), 'Enter'], 10);
    expect(scans).toEqual(['600123']);
  });

  it.each([
    { name: 'Ctrl held', init: { ctrlKey: true } },
    { name: 'Alt held', init: { altKey: true } },
    { name: 'Meta held', init: { metaKey: true } },
  ])('ignores keys with $name', ({ init }) => {
    const ended = type([...code('600123'), 'Enter'], 10, { init });
    expect(scans).toEqual([]);
    expect(ended.defaultPrevented).toBe(false);
  });

  it('a modifier key press in the middle empties the buffer', () => {
    type(code('600'), 10);
    vi.advanceTimersByTime(10);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true }));
    type(['1', '2', 'Enter'], 10);
    expect(scans).toEqual([]);
  });

  it.each([
    ['the search field', () => search],
    ['a text area', () => document.body.appendChild(document.createElement('textarea'))],
    ['a select', () => document.body.appendChild(document.createElement('select'))],
    [
      'a content-editable element',
      () => {
        const div = document.body.appendChild(document.createElement('div'));
        div.contentEditable = 'true';
        // jsdom does not compute isContentEditable
        Object.defineProperty(div, 'isContentEditable', { value: true });
        return div;
      },
    ],
  ])('ignores keys typed into %s', (_, target) => {
    const ended = type([...code('600123'), 'Enter'], 10, { target: target() });
    expect(scans).toEqual([]);
    expect(ended.defaultPrevented).toBe(false);
  });

  it.each(['dialog', 'alertdialog'])('ignores a scan while a %s is open, and scans again once it closes', (role) => {
    const dialog = document.body.appendChild(document.createElement('div'));
    dialog.setAttribute('role', role);
    type([...code('600123'), 'Enter'], 10);
    expect(scans).toEqual([]);
    dialog.remove();
    type([...code('600123'), 'Enter'], 10);
    expect(scans).toEqual(['600123']);
  });
});

const products = [
  { id: 'p1', name: 'Panadol Extra', category_name: 'Analgesics', stock: 10, barcode: '6001234', batch_number: 'B1, B2' },
  { id: 'p2', name: 'Vitamin C 1000', category_name: 'Vitamins', stock: 4, barcode: 'abc-99', batch_number: 'LOT-7' },
  { id: 'p3', name: 'Coartem', category_name: 'Antimalarials', stock: 8, barcode: null, batch_number: 'B1' },
  { id: 'p4', name: 'Twin of p1', category_name: 'Analgesics', stock: 1, barcode: '6001234', batch_number: '' },
];

describe('barcode lookup', () => {
  it.each([
    { text: '6001234', id: 'p1' },
    { text: '  6001234 ', id: 'p1' },
    { text: 'ABC-99', id: 'p2' },
    { text: 'lot-7', id: 'p2' },
    { text: 'B1', id: 'p3' },
    { text: 'B1, B2', id: 'p1' },
    { text: 'B2', id: null },
    { text: '600123', id: null },
    { text: '   ', id: null },
  ])('"$text" finds $id', ({ text, id }) => {
    expect(findProductByBarcode(text, products)?.id ?? null).toBe(id);
  });

  it('handles a found product as a tap, clears the search and names it; tells the cashier otherwise', () => {
    const seen: string[] = [];
    const handlers: BarcodeScanHandlers<(typeof products)[number]> = {
      onProduct: (p) => seen.push(`tap ${p.id}`),
      clearSearch: () => seen.push('clear'),
      success: (m: string) => seen.push(`ok ${m}`),
      error: (m: string) => seen.push(`error ${m}`),
    };
    expect(handleBarcodeScan('ABC-99', products, handlers)).toBe(true);
    expect(handleBarcodeScan(' 999 ', products, handlers)).toBe(false);
    expect(seen).toEqual(['tap p2', 'clear', 'ok Scanned: Vitamin C 1000', 'error No product found for barcode: 999']);
  });
});

describe('cross-sell suggestions', () => {
  const list = [
    { id: 'a1', name: 'Amatem', category_name: 'Antimalarials', stock: 5 },
    { id: 'v1', name: 'Vitamin B complex', category_name: 'Vitamins', stock: 0 },
    { id: 'v2', name: 'Multivit', category_name: 'Vitamins & Supplements', stock: 3 },
    { id: 'x1', name: 'Phone case', category_name: 'Phone Accessories', stock: 9 },
    { id: 'n1', name: 'Ibuprofen', category_name: 'analgesics', stock: 2 },
    { id: 't1', name: 'Typhoid kit', category_name: 'Antityphoids', stock: 2 },
    { id: 'p1', name: 'Paracetamol', category_name: 'Antipyretics', stock: 7 },
    { id: 'a2', name: 'Lonart', category_name: 'Antimalarials', stock: 6 },
    { id: 'w1', name: 'Sponge XL', category_name: 'Household', stock: 6 },
    { id: 'g1', name: 'Glucometer Strips', category_name: '', stock: 3 },
  ];
  const ids = (cart: Parameters<typeof getCrossSellSuggestions>[0], within = list) => getCrossSellSuggestions(cart, within).map((p) => p.id);

  it.each([
    // rule (Vitamins…, Analgesics, Antipyretics) and group (Antityphoids…): at most 4, list order,
    // never the cart's own product or one out of stock
    { name: 'an antimalarial line', cart: [{ id: 'a1', name: 'Amatem', category_name: 'Antimalarials' }], want: ['v2', 'n1', 't1', 'p1'] },
    { name: 'a spot-sourced part counts by its product', cart: [{ id: 'a1:spot_sourced', product_id: 'a1', name: 'Amatem', category_name: 'Antimalarials' }], want: ['v2', 'n1', 't1', 'p1'] },
    { name: 'a keyword in a name fires its rule', cart: [{ id: 's', name: 'Dettol soap', item_type: 'service' }], want: ['w1'] },
    { name: 'a suggested name', cart: [{ id: 'i', name: 'Insulin pen', category_name: 'Hormones' }], want: ['v2', 'g1'] },
    { name: 'services without a keyword', cart: [{ id: 's', name: 'Consultation', item_type: 'service' }], want: [] },
    { name: 'nothing fits: products of the cart categories instead', cart: [{ id: 'z', name: 'Charger', category_name: 'Phone Accessories' }], want: ['x1'] },
    { name: 'an empty cart', cart: [], want: [] },
  ])('$name', ({ cart, want }) => {
    expect(ids(cart)).toEqual(want);
  });

  it('an empty list suggests nothing', () => {
    expect(ids([{ id: 'a1', name: 'Amatem', category_name: 'Antimalarials' }], [])).toEqual([]);
  });
});
