import { describe, expect, it } from 'vitest';
import {
  defaultTierCards,
  earnRateShown,
  parseEarnRate,
  parseStoredBenefits,
  rewardCards,
  rewardToWrite,
  tierCards,
  tierToWrite,
  type TierForm,
} from './loyalty-view';

const form = (over: Partial<TierForm>): TierForm => ({ name: 'Gold', minSpend: '300000', multiplier: '2', color: 'bg-yellow-500', benefits: '', ...over });

describe('tier editor', () => {
  it.each([
    ['typed values', form({}), 300_000, 2],
    ['a negative minimum spend is stored as 0', form({ minSpend: '-5' }), 0, 2],
    ['an empty minimum spend is 0', form({ minSpend: '' }), 0, 2],
    ['text for a minimum spend is 0', form({ minSpend: 'lots' }), 0, 2],
    ['a multiplier of 0 is stored as 1', form({ multiplier: '0' }), 300_000, 1],
    ['a negative multiplier is stored as 1', form({ multiplier: '-2' }), 300_000, 1],
    ['an empty multiplier is 1', form({ multiplier: '' }), 300_000, 1],
    ['a fractional multiplier stays', form({ multiplier: '1.5' }), 300_000, 1.5],
  ])('%s', (_name, typed, minSpend, multiplier) => {
    const result = tierToWrite(typed, 'u1', 2);
    expect(result.ok).toBe(true);
    if (result.ok) expect(result.row).toMatchObject({ min_spend: minSpend, points_multiplier: multiplier, user_id: 'u1', sort_order: 2 });
  });

  it('trims the name and splits the benefits, dropping empty parts', () => {
    const result = tierToWrite(form({ name: '  Gold ', benefits: ' Free tea, ,Priority , ' }), null, 0);
    expect(result).toMatchObject({ ok: true, row: { name: 'Gold', benefits: '["Free tea","Priority"]' } });
  });

  it('refuses a blank name', () => {
    expect(tierToWrite(form({ name: '   ' }), null, 0)).toEqual({ ok: false, message: 'Tier name is required' });
  });
});

describe('reward editor', () => {
  const base = { label: ' Tea ', pointsCost: '150', discountValue: '', iconKey: 'gift', description: ' a cup ', isActive: false };
  it('writes the trimmed label and description, 0 for an empty value, inactive as 0', () => {
    expect(rewardToWrite(base, 'u1', 3)).toEqual({
      ok: true,
      row: { user_id: 'u1', label: 'Tea', points_cost: 150, discount_value: 0, description: 'a cup', icon_key: 'gift', is_active: 0, sort_order: 3 },
    });
  });
  it('refuses a blank label', () => {
    expect(rewardToWrite({ ...base, label: ' ' }, null, 0)).toEqual({ ok: false, message: 'Reward label is required' });
  });
});

describe('earn rate', () => {
  it.each([
    [null, '1'],
    [0.01, '1'],
    [0.015, '1.5'],
    [0, '0'],
  ])('stored %j shows %s per 100', (stored, shown) => {
    expect(earnRateShown(stored)).toBe(shown);
  });
  it.each([
    ['2', { ok: true, perCurrency: 0.02 }],
    ['0', { ok: true, perCurrency: 0 }],
    ['-1', { ok: false, message: 'Enter a valid, non-negative earn rate.' }],
    ['abc', { ok: false, message: 'Enter a valid, non-negative earn rate.' }],
    ['', { ok: false, message: 'Enter a valid, non-negative earn rate.' }],
  ])('typed %j', (typed, want) => {
    expect(parseEarnRate(typed)).toEqual(want);
  });
});

describe('the tab', () => {
  it('shows the default tiers with the store-type wording while none are stored', () => {
    expect(defaultTierCards('pharmacy')[3]!.benefits).toContain('Personal specialist');
    expect(tierCards([], 'retail')[3]!.benefits).toContain('Shopping assistant');
  });
  it('orders stored tiers by minimum spend', () => {
    const cards = tierCards([{ id: 'b', name: 'Big', min_spend: 50, benefits: '["x"]' }, { id: 'a', name: 'Small', min_spend: 0 }], 'retail');
    expect(cards.map((c) => c.name)).toEqual(['Small', 'Big']);
    expect(cards[1]!.benefits).toEqual(['x']);
  });
  it('falls back to the three display rewards while none is active', () => {
    const shown = rewardCards([{ id: 'r', label: 'Off', is_active: 0 }], '$');
    expect(shown.map((r) => r.id)).toEqual(['fallback-500-discount', 'fallback-1000-discount', 'fallback-free-delivery']);
    expect(shown[1]!.label).toBe('$1,000 Discount');
    expect(rewardCards([{ id: 'r', label: 'On', is_active: 1 }], '$').map((r) => r.id)).toEqual(['r']);
  });
  it('reads unreadable benefits as none', () => {
    expect(parseStoredBenefits('not json')).toEqual([]);
    expect(parseStoredBenefits('{"a":1}')).toEqual([]);
  });
});
