import { describe, expect, it } from 'vitest';
import {
  NO_PICKS,
  buildReturnRequest,
  receiptNumberOf,
  setLineDiscard,
  setLineQuantity,
  setServiceQuantity,
  spotSourcedProductIds,
  toggleLine,
  toggleService,
} from './return-selection';

const line = { id: 'l1', product_id: 'p1', quantity: 5, returned_quantity: 2, unit_price: 100 };
const service = { id: 's1', quantity: 3, returned_quantity: 1, unit_price: 50 };

describe('return picks', () => {
  it('a ticked line starts at every unit left; quantities stay whole and inside what is left', () => {
    let picks = toggleLine(NO_PICKS, line, true);
    expect(picks.lines.l1).toEqual({ quantity: 3, discard: 0, discardReason: 'Damaged / Broken' });
    for (const [typed, kept] of [
      [9, 3],
      [0, 1],
      [-4, 1],
      ['2.7', 2],
      ['abc', 1],
    ] as const) {
      expect(setLineQuantity(picks, line, typed).lines.l1!.quantity).toBe(kept);
    }
    picks = setLineDiscard(picks, 'l1', 7);
    expect(picks.lines.l1!.discard).toBe(3);
    // lowering the return quantity lowers the discards to fit
    picks = setLineQuantity(picks, line, 2);
    expect(picks.lines.l1).toMatchObject({ quantity: 2, discard: 2 });
    expect(toggleLine(picks, line, false)).toEqual(NO_PICKS);
  });

  it('builds the request with a reason only for discards, and services up to what is left', () => {
    let picks = toggleService(toggleLine(NO_PICKS, line, true), service, true);
    expect(picks.services.s1).toBe(2);
    picks = setServiceQuantity(picks, service, 5);
    const request = buildReturnRequest(picks, '  wrong size ');
    expect(request).toEqual({
      items: [{ saleItemId: 'l1', returnQuantity: 3, discardQuantity: 0, discardReason: null }],
      services: [{ saleServiceId: 's1', quantity: 2, reason: null }],
      reason: 'wrong size',
    });
    const discarded = buildReturnRequest(setLineDiscard(picks, 'l1', 1), '');
    expect(discarded.items[0]).toMatchObject({ discardQuantity: 1, discardReason: 'Damaged / Broken' });
  });

  it.each([
    [{ spot_sourcing: [{ product_id: 'p1' }] }, ['p1']],
    [JSON.stringify({ spot_sourcing: [{ product_id: 'p2' }, {}] }), ['p2']],
    ['{not json', []],
    [null, []],
  ])('spot-sourced products of %j', (details, ids) => {
    expect([...spotSourcedProductIds(details)]).toEqual(ids);
  });

  it('names the receipt by its number, else the sale id', () => {
    expect(receiptNumberOf({ id: 'abcdef12-3456', receipt_number: 'RCT-9' })).toBe('RCT-9');
    expect(receiptNumberOf({ id: 'abcdef12-3456', receipt_number: null })).toBe('ABCDEF12');
  });
});
