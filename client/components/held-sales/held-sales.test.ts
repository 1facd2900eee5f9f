import { describe, expect, it } from 'vitest';
import type { RecalledSale } from '../../lib/core/operations';
import { heldAt, heldCountLabel, heldLines } from './held-queries';
import { recallNotices } from './HeldTransactionsDialog';

const recalled = (over: Partial<RecalledSale>): RecalledSale => ({
  lines: [],
  discount: 0,
  discountType: 'fixed',
  reseller: null,
  customerId: null,
  droppedCount: 0,
  productPricesChanged: false,
  servicePricesChanged: false,
  inactiveServices: false,
  ...over,
});

describe('held sales', () => {
  it.each([
    [{}, ['Transaction recalled']],
    [{ droppedCount: 1 }, ['Transaction recalled', '1 item(s) from this held sale are no longer available and were not restored.']],
    [
      { droppedCount: 2, productPricesChanged: true, servicePricesChanged: true, inactiveServices: true },
      [
        'Transaction recalled',
        '2 item(s) from this held sale are no longer available and were not restored.',
        'Some product prices have changed since this sale was held and were updated to current pricing.',
        'Catalog prices have changed for some services since held; original agreed pricing was preserved.',
        'One or more services in this held sale are no longer active in the catalog. Preserved agreed quote.',
      ],
    ],
  ])('recall notices for %j', (over, texts) => {
    expect(recallNotices(recalled(over)).map((n) => n.text)).toEqual(texts);
  });

  it.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
  ])('count %i reads %s', (count, label) => expect(heldCountLabel(count)).toBe(label));

  it('reads held lines and times forgivingly', () => {
    expect(heldLines('[{"id":"a"},null,3]')).toEqual([{ id: 'a' }]);
    expect(heldLines('{oops')).toEqual([]);
    expect(heldLines('{"id":"a"}')).toEqual([]);
    expect(heldAt('not a date')).toBe('Unknown time');
    expect(heldAt(null)).toBe('Unknown time');
    expect(heldAt(new Date(2026, 0, 5, 9, 7).toISOString())).toBe('05/01/2026 09:07');
  });
});
