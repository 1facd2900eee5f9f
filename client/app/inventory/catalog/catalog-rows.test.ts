import { describe, expect, it } from 'vitest';
import {
  catalogStatus,
  categoryChoices,
  expiryDay,
  filterAndSearch,
  INVENTORY_FILTERS,
  passesInventoryFilter,
  toCatalogProduct,
  type InventoryFilter,
} from './catalog-rows';

const now = new Date(2026, 11, 16, 12, 0, 0);
const noOwed = new Map<string, number>();

describe('catalogue rows', () => {
  it('maps a bare row with the screen defaults', () => {
    const product = toCatalogProduct({ id: 'p1', name: 'panadol', stock_quantity: 3, reorder_level: null, last_bought_price: null }, now);
    expect(product).toMatchObject({
      category: 'Uncategorized',
      genericName: '',
      baseUnit: 'Unit',
      unitsPerBulk: 1,
      reorderLevel: 0,
      costPrice: 0,
      lastBoughtPrice: null,
      expiryDate: '',
      showOnline: false,
      isActive: true,
      status: 'active',
    });
  });

  it.each([
    ['2026-01-01', '2026-01-01'],
    ['2026-01-01T10:00:00.000Z', '2026-01-01'],
    ['not a date', ''],
    ['', ''],
    [null, ''],
  ])('reads the expiry %j as %j', (stored, day) => {
    expect(expiryDay(stored)).toBe(day);
  });

  it.each([
    { why: 'expired stock', expiry: '2026-06-01', stock: 4, reorder: 10, status: 'expired' },
    { why: 'no stock, no expiry read', expiry: '', stock: 0, reorder: 10, status: 'out_of_stock' },
    { why: 'negative stock', expiry: '', stock: -1, reorder: 0, status: 'out_of_stock' },
    { why: 'at the reorder level', expiry: '', stock: 10, reorder: 10, status: 'low_stock' },
    { why: 'above the reorder level', expiry: '2027-06-01', stock: 11, reorder: 10, status: 'active' },
    { why: 'expiring soon but in stock', expiry: '2027-01-10', stock: 50, reorder: 10, status: 'active' },
  ])('$why is $status', ({ expiry, stock, reorder, status }) => {
    expect(catalogStatus(expiry, stock, reorder, now)).toBe(status);
  });

  it('lists expired low stock under expired and low stock but not active', () => {
    const product = toCatalogProduct({ id: 'p', name: 'x', stock_quantity: 4, reorder_level: 10, expiry_date: '2026-01-01' }, now);
    const passes = INVENTORY_FILTERS.filter((filter) => passesInventoryFilter(product, filter, noOwed, now));
    expect(passes).toEqual(['all', 'expired', 'low_stock']);
  });

  it.each<[string, Record<string, unknown>, InventoryFilter[]]>([
    ['a healthy product', { stock_quantity: 50, reorder_level: 10, expiry_date: '2028-01-01' }, ['all', 'active']],
    ['a product expiring within three months', { stock_quantity: 50, reorder_level: 10, expiry_date: '2027-02-01' }, ['all', 'active', 'expiring_soon']],
    ['an out-of-stock product', { stock_quantity: 0, reorder_level: 10 }, ['all', 'low_stock', 'out_of_stock']],
    ['a switched-off product', { stock_quantity: 50, reorder_level: 10, is_active: 0 }, ['all', 'active', 'inactive']],
    ['a product owing stock', { id: 'owes', stock_quantity: 50, reorder_level: 10 }, ['all', 'active', 'stock_owed']],
  ])('%s passes its filters', (_why, row, filters) => {
    const product = toCatalogProduct({ id: 'p', name: 'x', ...row }, now);
    const owed = new Map([['owes', 2]]);
    expect(INVENTORY_FILTERS.filter((filter) => passesInventoryFilter(product, filter, owed, now))).toEqual(filters);
  });

  it.each([
    [[], 'pharmacy', ['Analgesics', 'Antibiotics', 'Antimalarials', 'Vitamins', 'Antacids']],
    [[], 'grocery', ['Groceries', 'Beverages', 'Personal Care', 'Household', 'Snacks', 'Dairy']],
    [['tablets'], 'pharmacy', ['tablets']],
  ])('category choices of %j in a %s store', (names, storeType, expected) => {
    expect(categoryChoices(names, storeType)).toEqual(expected);
  });

  it('filters before it searches, and says when the search fell back', () => {
    const products = [
      toCatalogProduct({ id: 'a', name: 'amoxicillin', category_name: 'antibiotics', stock_quantity: 5 }, now),
      toCatalogProduct({ id: 'b', name: 'amoxil', category_name: 'other', stock_quantity: 5 }, now),
      toCatalogProduct({ id: 'c', name: 'panadol', nafdac_number: 'A4-100', stock_quantity: 5 }, now),
    ];
    const search = (term: string, category = 'all') => filterAndSearch(products, { category, inventory: 'all', term, owed: noOwed, now });
    expect(search('amox').results.map((p) => p.id)).toEqual(['a', 'b']);
    expect(search('amox', 'other').results.map((p) => p.id)).toEqual(['b']);
    expect(search('a4-100').results.map((p) => p.id)).toEqual(['c']);
    const fallback = search('amoxcilin');
    expect(fallback.isFuzzyFallback).toBe(true);
    expect(fallback.results.map((p) => p.id)).toEqual(['a', 'b']); // distances 2 and 3
  });
});
