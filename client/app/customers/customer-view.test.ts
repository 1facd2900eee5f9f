import { describe, expect, it } from 'vitest';
import {
  BUILT_IN_TIERS,
  chooseTier,
  customerEditChanges,
  debtSummary,
  EMPTY_CUSTOMER_FORM,
  filterCustomers,
  itemsLabel,
  overviewMetrics,
  tierThresholds,
  toCustomerView,
} from './customer-view';

const builtIn = tierThresholds([]);
const view = (row: Record<string, unknown>) => toCustomerView({ id: String(row.id ?? 'c'), first_name: 'Ada', ...row }, builtIn);

describe('tier the page names', () => {
  it.each([
    ['exactly 100,000 is Silver with no stored tiers', 100_000, builtIn, 'Silver'],
    ['just under 100,000 is Bronze', 99_999.99, builtIn, 'Bronze'],
    ['500,000 is Platinum', 500_000, builtIn, 'Platinum'],
    ['a fully refunded customer (0 spent) is the lowest tier', 0, builtIn, 'Bronze'],
    ['stored tiers win over the built-in table', 150, tierThresholds([{ name: 'Club', min_spend: 100 }, { name: 'Start', min_spend: 10 }]), 'Club'],
    ['below every stored tier: the lowest stored tier', 5, tierThresholds([{ name: 'Club', min_spend: 100 }, { name: 'Start', min_spend: 10 }]), 'Start'],
    ['no tiers at all: Bronze', 5, [], 'Bronze'],
  ])('%s', (_name, spent, thresholds, tier) => {
    expect(chooseTier(spent, thresholds)).toBe(tier);
  });

  it('orders the built-in table from the highest threshold', () => {
    expect(builtIn.map((t) => t.name)).toEqual(BUILT_IN_TIERS.map((t) => t.name));
  });
});

describe('customer view record', () => {
  it('fills the screen defaults from a bare row', () => {
    const now = new Date(2026, 11, 16, 9);
    const c = toCustomerView({ id: 'c1', first_name: 'Ada', last_name: null, is_active: 1 }, builtIn, now);
    expect(c).toMatchObject({ name: 'Ada', joinDate: '2026-12-16', points: 0, totalSpent: 0, lastVisit: '', status: 'active', outstanding_balance: 0, tier: 'Bronze' });
  });

  it('reads an inactive customer and the date part of created_at', () => {
    const c = view({ last_name: 'Obi', created_at: '2025-03-04T10:00:00.000Z', is_active: 0, total_spent: 300_000, loyalty_points: 12 });
    expect(c).toMatchObject({ name: 'Ada Obi', joinDate: '2025-03-04', status: 'inactive', tier: 'Gold', points: 12 });
  });
});

describe('overview figures', () => {
  it('counts members, points and segments', () => {
    const list = [
      view({ id: 'a', loyalty_points: 10, total_spent: 0 }),
      view({ id: 'b', loyalty_points: 5, total_spent: 120_000 }),
      view({ id: 'c', loyalty_points: 0, total_spent: 600_000 }),
    ];
    const m = overviewMetrics(list, builtIn);
    expect(m).toMatchObject({ totalCustomers: 3, loyaltyMembers: 2, totalPoints: 15, avgPointsPerMember: 8 });
    expect(m.segments).toEqual([
      { tier: 'Platinum', count: 1, percent: 33 },
      { tier: 'Gold', count: 0, percent: 0 },
      { tier: 'Silver', count: 1, percent: 33 },
      { tier: 'Bronze', count: 1, percent: 33 },
    ]);
  });

  it('has no average and no percentages without customers', () => {
    const m = overviewMetrics([], builtIn);
    expect(m.avgPointsPerMember).toBe(0);
    expect(m.segments.every((s) => s.percent === 0)).toBe(true);
  });
});

describe('directory', () => {
  const list = [
    view({ id: 'a', first_name: 'Ada', email: 'ada@x.test', outstanding_balance: 1500, loyalty_points: 0 }),
    view({ id: 'b', first_name: 'Bayo', phone: '0800 111', outstanding_balance: 0, loyalty_points: 40 }),
    view({ id: 'c', first_name: 'Chidi', outstanding_balance: 250.5 }),
  ];

  it.each([
    ['all', 'all', '', true, ['a', 'b', 'c']],
    ['debtors', 'debt', '', true, ['a', 'c']],
    ['debt filter without the right to see balances shows none', 'debt', '', false, []],
    ['loyalty members', 'loyalty', '', true, ['b']],
    ['search by phone', 'all', '0800', true, ['b']],
  ] as const)('%s', (_name, filter, term, seesBalances, ids) => {
    expect(filterCustomers(list, { filter, term, seesBalances }).results.map((c) => c.id)).toEqual(ids);
  });

  it('sums the debt across debtors with the plural', () => {
    expect(debtSummary(list, (n) => n.toFixed(2))).toBe('1750.50 outstanding across 2 customers');
    expect(debtSummary(list.slice(0, 2), (n) => n.toFixed(2))).toBe('1500.00 outstanding across 1 customer');
    expect(debtSummary(list.slice(1, 2), String)).toBeNull();
  });
});

describe('edits and activity', () => {
  it('an edit writes exactly the six contact columns, an empty birth date as NULL', () => {
    const changes = customerEditChanges({ ...EMPTY_CUSTOMER_FORM, firstName: ' Ada ', allergies: 'penicillin', gender: 'female' });
    expect(Object.keys(changes).sort()).toEqual(['address', 'date_of_birth', 'email', 'first_name', 'last_name', 'phone']);
    expect(changes.first_name).toBe('Ada');
    expect(changes.date_of_birth).toBeNull();
  });

  it.each([
    ['Paracetamol||Vitamin C', 2, 'Paracetamol, Vitamin C'],
    ['A||B||C||D', 4, 'A, B +2 more'],
    [null, 1, '1 item'],
    ['', 3, '3 items'],
  ])('items cell of %s', (names, count, label) => {
    expect(itemsLabel(names, count)).toBe(label);
  });
});
