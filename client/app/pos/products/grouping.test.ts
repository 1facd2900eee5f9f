import { describe, expect, it } from 'vitest';
import { columnsForWidth, estimatedRowHeight } from './columns';
import { cardRowProducts, layoutRows, rowAt, rowOfProduct, RowHeights } from './grid-rows';
import { cartQuantities, categoryNames, filterByCategory, groupOf, groupProducts, groupSets, raisedProducts } from './grouping';
import { rowOffsets, scrollToReveal, visibleRows } from './row-window';

const product = (id: string, category_name: string | null = null) => ({ id, category_name });
const ids = (list: readonly { id: string }[]) => list.map((p) => p.id);

// a..h in list order; c is suggested and also recent (suggested wins), e recent and popular
// (recent wins), g popular only.
const list = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'].map((id) => product(id));
const groups = groupSets(['c', 'zz'], ['e', 'c'], ['g', 'e']);

describe('grouping the till grid', () => {
  it('with search text: one grid in group order, each group in the list order', () => {
    const sections = groupProducts({ products: list, searching: true, groups });
    expect(sections.map((s) => s.key)).toEqual(['results']);
    expect(ids(sections[0]!.products)).toEqual(['c', 'e', 'g', 'a', 'b', 'd', 'f', 'h']);
  });

  it('without search text: suggestions, recently sold, then popular before the rest', () => {
    const sections = groupProducts({ products: list, searching: false, groups });
    expect(sections.map((s) => [s.title, ids(s.products)])).toEqual([
      ['Goes well with cart', ['c']],
      ['Recently sold', ['e']],
      ['All products', ['g', 'a', 'b', 'd', 'f', 'h']],
    ]);
  });

  it('regrouping the same list again finds the grouped products by id, with the same answer', () => {
    // the first call learns where each id stands in the list; later ones read only the groups
    const first = groupProducts({ products: list, searching: false, groups });
    const again = groupProducts({ products: list, searching: false, groups: groupSets(['h'], ['a', 'e'], ['g', 'b', 'zz']) });
    expect(first.map((s) => ids(s.products))).toEqual([['c'], ['e'], ['g', 'a', 'b', 'd', 'f', 'h']]);
    expect(again.map((s) => ids(s.products))).toEqual([['h'], ['a', 'e'], ['b', 'g', 'c', 'd', 'f']]);
    // a list holding an id twice keeps both, as a pass over the list does
    const twice = [...list, product('c')];
    expect(groupProducts({ products: twice, searching: false, groups }).map((s) => ids(s.products))).toEqual([
      ['c', 'c'],
      ['e'],
      ['g', 'a', 'b', 'd', 'f', 'h'],
    ]);
    expect(ids(groupProducts({ products: twice, searching: true, groups })[0]!.products)).toEqual(['c', 'c', 'e', 'g', 'a', 'b', 'd', 'f', 'h']);
  });

  it('a product takes the first group that holds it', () => {
    expect(['c', 'e', 'g', 'a'].map((id) => groupOf(id, groups))).toEqual(['suggested', 'recent', 'popular', 'other']);
  });

  it('an empty cart keeps the suggestions section with its hint, and no recent section', () => {
    const none = groupSets([], [], []);
    const sections = groupProducts({ products: list, searching: false, groups: none });
    expect(sections.map((s) => s.key)).toEqual(['suggested', 'all']);
    expect(sections[0]!.emptyText).toBe('Add items to cart to see smart suggestions');
    // nothing to regroup: the list itself is used, never copied
    expect(sections[1]!.products).toBe(list);
    expect(groupProducts({ products: list, searching: true, groups: none })[0]!.products).toBe(list);
  });

  it('chips are the distinct non-empty categories in order; a chip keeps its products', () => {
    const catalogue = [product('1', 'vitamins'), product('2', 'analgesics'), product('3', null), product('4', 'vitamins'), product('5', '')];
    expect(categoryNames(catalogue)).toEqual(['analgesics', 'vitamins']);
    expect(ids(filterByCategory(catalogue, 'vitamins'))).toEqual(['1', '4']);
    expect(filterByCategory(catalogue, 'all')).toBe(catalogue);
  });

  it('counts the cart per product, skipping services, and finds the raised ones', () => {
    const before = cartQuantities([{ id: 'p1', quantity: 1 }, { id: 's1', item_type: 'service', quantity: 4 }]);
    const after = cartQuantities([{ id: 'p1', quantity: 2 }, { id: 'p2', quantity: 1 }, { id: 's1', item_type: 'service', quantity: 9 }]);
    expect([...after]).toEqual([['p1', 2], ['p2', 1]]);
    expect(raisedProducts(before, after)).toEqual(['p1', 'p2']);
    expect(raisedProducts(after, before)).toEqual([]);
  });
});

describe('columns and rows', () => {
  it.each([
    [390, 2],
    [639, 2],
    [640, 3],
    [1279, 3],
    [1280, 4],
    [1920, 4],
  ])('%i px wide shows %i columns', (width, columns) => {
    expect(columnsForWidth(width)).toBe(columns);
  });

  it('estimates 112 px rows with two columns and 140 px otherwise', () => {
    expect([2, 3, 4].map(estimatedRowHeight)).toEqual([112, 140, 140]);
  });

  it('lays sections out as title, card and hint rows, and finds a product by row', () => {
    const sections = groupProducts({ products: list, searching: false, groups: groupSets([], ['b'], []) });
    const grid = layoutRows(sections, 3);
    // suggested: title + hint; recent: title + 1 row; all (7 products): title + 3 rows
    expect(grid.count).toBe(8);
    expect(rowAt(grid, 0)).toMatchObject({ kind: 'title' });
    expect(rowAt(grid, 1)).toMatchObject({ kind: 'empty' });
    expect(ids((rowAt(grid, 5) as { products: readonly { id: string }[] }).products)).toEqual(['a', 'c', 'd']);
    expect(ids((rowAt(grid, 7) as { products: readonly { id: string }[] }).products)).toEqual(['h']);
    expect(rowAt(grid, 8)).toBeNull();
    expect(rowOfProduct(grid, 'b')).toBe(3);
    expect(rowOfProduct(grid, 'h')).toBe(7);
    expect(rowOfProduct(grid, 'nope')).toBe(-1);
  });

  it.each([
    { ordinal: 0, expected: ['b'] },
    { ordinal: 1, expected: ['a', 'c', 'd'] },
    { ordinal: 3, expected: ['h'] },
    { ordinal: 4, expected: null },
  ])('finds the products of card row $ordinal across sections', ({ ordinal, expected }) => {
    const grid = layoutRows(groupProducts({ products: list, searching: false, groups: groupSets([], ['b'], []) }), 3);
    const products = cardRowProducts(grid, ordinal);
    expect(products ? ids(products) : null).toEqual(expected);
    const row = [...Array(grid.count).keys()].map((index) => rowAt(grid, index)).find((found) => found?.kind === 'cards' && found.ordinal === ordinal);
    expect(row ? ids((row as { products: readonly { id: string }[] }).products) : null).toEqual(expected);
  });
});

describe('row heights kept by row key', () => {
  it('places a measured row wherever its key falls in a new arrangement, and only there', () => {
    const kept = new RowHeights(3);
    const browsing = layoutRows(groupProducts({ products: list, searching: false, groups: groupSets([], ['b'], []) }), 3);
    // rows of cards are numbered across sections: recent's one row is cards:0, then all's
    expect([0, 1, 2, 3, 4, 6].map((index) => rowAt(browsing, index)!.key)).toEqual([
      'suggested:title',
      'suggested:empty',
      'recent:title',
      'cards:0',
      'all:title',
      'cards:2',
    ]);
    kept.set('suggested:title', 30);
    kept.set('cards:2', 150);
    kept.set('cards:3', 120);
    expect([...kept.heightsOf(browsing)]).toEqual([30, 0, 0, 0, 0, 0, 150, 120]);
    // without the recent section the rows of "all" move up and take the first card keys
    const fewer = layoutRows(groupProducts({ products: list.slice(0, 5), searching: false, groups: groupSets([], [], []) }), 3);
    expect([...kept.heightsOf(fewer)]).toEqual([30, 0, 0, 0, 0]);
    // search results take the same card rows as the browsing grid, so the first key of a
    // search reuses rows already drawn and measured
    const searching = layoutRows(groupProducts({ products: list, searching: true, groups: groupSets([], [], []) }), 3);
    expect([0, 1, 2].map((index) => rowAt(searching, index)!.key)).toEqual(['cards:0', 'cards:1', 'cards:2']);
    expect([...kept.heightsOf(searching)]).toEqual([0, 0, 150]);
    expect([kept.has('cards:3'), kept.has('cards:4'), kept.has('suggested:title'), kept.has('recent:title')]).toEqual([true, false, true, false]);
  });
});

describe('the row window', () => {
  it('counts unmeasured rows at the estimate and measured ones at their height', () => {
    const measured = new Float64Array([40, 0, 0, 120]);
    expect([...rowOffsets(4, 140, measured)]).toEqual([0, 40, 180, 320, 440]);
  });

  it.each([
    // rows of 100 px, view 300 px, overscan 6
    [0, 0, 9],
    [1000, 4, 19],
    [9700, 91, 100],
    [99_999, 93, 100],
    [-40, 0, 9],
  ])('1000 px of 100 rows scrolled to %i draws rows %i to %i', (top, from, to) => {
    const offsets = rowOffsets(100, 100, new Float64Array(100));
    expect(visibleRows(offsets, top, 300)).toEqual({ from, to });
  });

  it('draws nothing for no rows', () => {
    expect(visibleRows(rowOffsets(0, 140, new Float64Array(0)), 0, 500)).toEqual({ from: 0, to: 0 });
  });

  it('scrolls a row into view only when it is not', () => {
    const offsets = rowOffsets(50, 100, new Float64Array(50));
    expect(scrollToReveal(offsets, 3, 0, 500)).toBeNull();
    expect(scrollToReveal(offsets, 10, 0, 500)).toBe(600);
    expect(scrollToReveal(offsets, 2, 800, 500)).toBe(200);
    expect(scrollToReveal(offsets, -1, 0, 500)).toBeNull();
  });
});
