// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import type { POSCart } from '../../../lib/cart/use-pos-cart';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../../lib/core';
import type { CartLine, PosProduct } from '../../../lib/core/pure-ops';
import { createQueryClient } from '../../../lib/query';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import type { PosProductsSource } from '../types';
import { ProductsTab } from './ProductsTab';

const answer = (result: unknown) => ({ result, tables: [], events: [] });

const item = (id: string, name: string, fields: Partial<PosProduct> = {}): PosProduct => ({
  id,
  name,
  unit_price: 100,
  stock: 20,
  reorder_level: 10,
  generic_name: '',
  strength: '',
  category_name: 'analgesics',
  ...fields,
});

const catalogue = [
  item('p1', 'Amoxil', { category_name: 'antibiotics', generic_name: 'Amoxicillin', strength: '500mg' }),
  item('p2', 'Boska'),
  item('p3', 'Coartem', { category_name: 'antimalarials' }),
  item('p4', 'Dettol', { category_name: 'antiseptics', stock: 0 }),
  item('p5', 'Emzor', { stock: 4 }),
  item('p6', 'Vitamin C', { category_name: 'vitamins' }),
];

interface Mount {
  products?: Partial<PosProductsSource<PosProduct>>;
  lines?: CartLine[];
  searchText?: string;
  store?: Record<string, unknown>;
  storeType?: string;
  recent?: string[];
  popular?: string[];
  freshRows?: ReadonlyMap<string, PosProduct>;
}

let onTap = vi.fn();

function tree({ products = {}, lines = [], searchText = '', store = {}, storeType = 'pharmacy', recent = [], popular = [], freshRows }: Mount, client = createQueryClient()): ReactNode {
  const core = createCoreClient({
    transport: createFakeTransport({
      getRecentlySoldProductIds: () => answer(recent),
      getCommonlySoldProductIds: () => answer(popular),
    }),
  });
  const auth = { user: { id: 'u1' }, held: { userId: 'u1', keys: ['view_stock_quantities'], everyKey: false } } as unknown as AuthContextValue;
  const words: Record<string, string> = { pharmacy: 'Products', grocery: 'Items' };
  const storeValue = {
    storeProfile: { id: 's1', ...store },
    storeType,
    t: (term: string) => (term === 'products' ? words[storeType]! : term),
    activeStoreId: 's1',
  } as unknown as StoreContextValue;
  const source: PosProductsSource<PosProduct> = { data: catalogue, isLoading: false, isError: false, refetch: vi.fn(), ...products };
  return (
    <CoreProvider client={core}>
      <QueryClientProvider client={client}>
        <AuthContext.Provider value={auth}>
          <StoreContext.Provider value={storeValue}>
            <div style={{ height: 800 }}>
              <ProductsTab products={source} freshRows={freshRows} cart={{ cart: lines } as unknown as POSCart} searchText={searchText} onTapProduct={onTap} />
            </div>
          </StoreContext.Provider>
        </AuthContext.Provider>
      </QueryClientProvider>
    </CoreProvider>
  );
}

const mount = (options: Mount = {}) => render(tree(options));

const cardOrder = (root: ParentNode = document) => [...root.querySelectorAll('[data-product-id]')].map((card) => card.getAttribute('data-product-id'));
const sectionTitles = () => [...document.querySelectorAll('[data-product-grid] h3')].map((title) => title.textContent);

function resizeTo(width: number) {
  act(() => {
    window.innerWidth = width;
    window.dispatchEvent(new Event('resize'));
  });
}

const line = (id: string, quantity: number, fields: Partial<CartLine> = {}): CartLine => ({
  id,
  name: id,
  quantity,
  unit_price: 100,
  original_unit_price: 100,
  subtotal: 100 * quantity,
  ...fields,
});

beforeEach(() => {
  onTap = vi.fn();
  resizeTo(1280);
});

afterEach(() => cleanup());

describe('the products tab', () => {
  it('shows 8 placeholder cards while loading', () => {
    mount({ products: { data: undefined, isLoading: true } });
    expect(document.querySelectorAll('[data-placeholder-card]')).toHaveLength(8);
  });

  it('a failed load names the store’s products and retries', () => {
    const refetch = vi.fn();
    mount({ products: { data: undefined, isError: true, refetch }, storeType: 'grocery' });
    expect(screen.getByText("Couldn't load items on this device")).toBeTruthy();
    expect(screen.getByText("The catalog couldn't be read from this device's local database. Nothing is lost — try again.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(refetch).toHaveBeenCalledTimes(1);
  });

  it('no match shows the empty state and no request button', () => {
    mount({ searchText: 'zz' });
    expect(screen.getByText('No products found')).toBeTruthy();
    expect(screen.getByText('Try a different search term or add products to stock batch.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /request/i })).toBeNull();
  });

  it('without search: suggestions for the cart, recently sold, then popular before the rest, with badges', async () => {
    // a cart of an antimalarial asks for the analgesics and vitamins in stock; Boska is both
    // suggested and popular, and suggested wins
    mount({ lines: [line('p3', 1, { category_name: 'antimalarials' })], recent: ['p4'], popular: ['p2', 'p1'] });
    await screen.findByText('Recently sold');
    expect(sectionTitles()).toEqual(['Goes well with cart', 'Recently sold', 'All products']);
    expect(cardOrder()).toEqual(['p2', 'p5', 'p6', 'p4', 'p1', 'p3']);
    const badge = (id: string) => document.querySelector(`[data-product-id="${id}"]`)!;
    expect(within(badge('p2') as HTMLElement).getByText('Suggested')).toBeTruthy();
    expect(within(badge('p4') as HTMLElement).getByText('Recent')).toBeTruthy();
    expect(within(badge('p1') as HTMLElement).getByText('Popular')).toBeTruthy();
    expect(within(badge('p3') as HTMLElement).getByText('1 in cart')).toBeTruthy();
  });

  it('an empty cart invites adding items; no recent sales means no recent section', async () => {
    mount();
    expect(await screen.findByText('Add items to cart to see smart suggestions')).toBeTruthy();
    expect(sectionTitles()).toEqual(['Goes well with cart', 'All products']);
  });

  it('with search: one grid of the results in group order', async () => {
    // "o" is in every name but Vitamin C; Emzor recent, Dettol popular
    mount({ searchText: 'o', recent: ['p5'], popular: ['p4'] });
    await vi.waitFor(() => expect(cardOrder()[0]).toBe('p5'));
    expect(sectionTitles()).toEqual([]);
    expect(cardOrder()).toEqual(['p5', 'p4', 'p1', 'p2', 'p3']);
  });

  it('a misspelt search shows the closest names under "Did you mean?"', () => {
    mount({ searchText: 'coartum' });
    expect(screen.getByText('Did you mean?')).toBeTruthy();
    expect(screen.getByText('No exact matches found. Showing closest names.')).toBeTruthy();
    expect(cardOrder()).toContain('p3');
  });

  it('chips list the categories in order and narrow the grid', () => {
    mount();
    const chips = within(screen.getByRole('group', { name: 'Categories' })).getAllByRole('button');
    expect(chips.map((chip) => chip.textContent)).toEqual(['All', 'analgesics', 'antibiotics', 'antimalarials', 'antiseptics', 'vitamins']);
    fireEvent.click(screen.getByRole('button', { name: 'analgesics' }));
    expect(cardOrder()).toEqual(['p2', 'p5']);
    fireEvent.click(screen.getByRole('button', { name: 'All' }));
    expect(cardOrder()).toHaveLength(6);
  });

  it('a card shows icon, name, generic • strength, price and stock word; out of stock is dimmed and still taps', () => {
    mount();
    const amoxil = document.querySelector('[data-product-id="p1"]') as HTMLElement;
    expect(within(amoxil).getByText('Amoxicillin • 500mg')).toBeTruthy();
    expect(within(amoxil).getByText('20 left')).toBeTruthy();
    expect(amoxil.querySelector('svg')).toBeTruthy();
    const dettol = document.querySelector('[data-product-id="p4"]') as HTMLElement;
    expect(dettol.dataset.dimmed).toBe('true');
    expect(within(dettol).getByText('Out of stock')).toBeTruthy();
    fireEvent.click(dettol);
    expect(onTap).toHaveBeenCalledWith(catalogue[3]);
  });

  it('a row read again after a sale replaces the catalogue row on its card and in a tap', () => {
    const sold = { ...catalogue[0]!, stock: 0 };
    const restocked = { ...catalogue[3]!, stock: 7 };
    mount({ freshRows: new Map([[sold.id, sold], [restocked.id, restocked]]) });
    const amoxil = document.querySelector('[data-product-id="p1"]') as HTMLElement;
    expect(within(amoxil).getByText('Out of stock')).toBeTruthy();
    expect(amoxil.dataset.dimmed).toBe('true');
    const dettol = document.querySelector('[data-product-id="p4"]') as HTMLElement;
    expect(within(dettol).getByText('7 left')).toBeTruthy();
    expect(dettol.dataset.dimmed).toBeUndefined();
    fireEvent.click(amoxil);
    expect(onTap).toHaveBeenCalledWith(sold);
  });

  it('selling beyond stock leaves the empty product undimmed; hidden stock levels drop the word', () => {
    mount({ store: { allow_sale_without_stock: 1, display_stock_levels: 0 } });
    const dettol = document.querySelector('[data-product-id="p4"]') as HTMLElement;
    expect(dettol.dataset.dimmed).toBeUndefined();
    expect(screen.queryByText('Out of stock')).toBeNull();
    expect(screen.queryByText('20 left')).toBeNull();
  });

  it.each([
    [639, 2],
    [640, 3],
    [1279, 3],
    [1280, 4],
  ])('at %i px the grid has %i columns and follows resizes', (width, columns) => {
    mount();
    resizeTo(width);
    const grid = document.querySelector('[data-product-grid]') as HTMLElement;
    expect(grid.dataset.columns).toBe(String(columns));
    const firstRow = grid.querySelector('[data-row] [data-product-id]')!.closest('[data-row]')!;
    expect(firstRow.querySelectorAll('[data-product-id]')).toHaveLength(Math.min(columns, 6));
  });
});

describe('the grid on a long list', () => {
  const many = Array.from({ length: 2000 }, (_, i) => item(`m${i}`, `Item ${String(i).padStart(4, '0')}`));

  it('draws only the rows near the view', () => {
    mount({ products: { data: many } });
    const cards = document.querySelectorAll('[data-product-id]').length;
    expect(cards).toBeGreaterThan(0);
    expect(cards).toBeLessThan(200);
  });

  it('brings a product whose cart quantity rose into view', () => {
    const client = createQueryClient();
    const view = render(tree({ products: { data: many } }, client));
    const scroller = document.querySelector('[data-products-scroller]') as HTMLElement;
    expect(scroller.scrollTop).toBe(0);
    view.rerender(tree({ products: { data: many }, lines: [line('m1500', 1)] }, client));
    // row 375 of 140 px estimated rows, under titles and the suggestions hint
    expect(scroller.scrollTop).toBeGreaterThan(375 * 140 - window.innerHeight);
    const top = scroller.scrollTop;
    act(() => void scroller.dispatchEvent(new Event('scroll')));
    expect(document.querySelector('[data-product-id="m1500"]')).toBeTruthy();
    // a fall in quantity does not move the view
    view.rerender(tree({ products: { data: many }, lines: [] }, client));
    expect(scroller.scrollTop).toBe(top);
  });

  it('measures each row once: a new search refills the measured rows without reading them again', () => {
    const measure = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { height: this.hasAttribute('data-row') ? 150 : 0 } as DOMRect;
    });
    try {
      const client = createQueryClient();
      const view = render(tree({ products: { data: many }, searchText: 'item 1' }, client));
      const drawn = document.querySelectorAll('[data-row]').length;
      expect(measure.mock.calls.length).toBe(drawn);
      // the measured 150 px rows are counted at their height in the grid's full height
      const grid = document.querySelector('[data-product-grid]') as HTMLElement;
      const spacers = [grid.firstElementChild, grid.lastElementChild] as HTMLElement[];
      const rowCount = Number(grid.getAttribute('data-row-count'));
      expect(parseFloat(spacers[1]!.style.height)).toBe((rowCount - drawn) * 140);
      measure.mockClear();
      view.rerender(tree({ products: { data: many }, searchText: 'item 12' }, client));
      view.rerender(tree({ products: { data: many }, searchText: 'item 123' }, client));
      expect(cardOrder().slice(0, 2)).toEqual(['m1230', 'm1231']);
      expect(measure).not.toHaveBeenCalled();
      // a term without results shows the empty state; the next results refill the measured rows
      view.rerender(tree({ products: { data: many }, searchText: 'zzz' }, client));
      expect(document.querySelector('[data-product-grid]')).toBeNull();
      view.rerender(tree({ products: { data: many }, searchText: 'item 1' }, client));
      expect(cardOrder().length).toBeGreaterThan(0);
      expect(measure).not.toHaveBeenCalled();
      // another column count changes every row, so the rows are measured afresh
      resizeTo(800);
      expect(measure.mock.calls.length).toBeGreaterThan(0);
    } finally {
      measure.mockRestore();
    }
  });

  it('fills the rows in view with new results at once and the rows below the view once the page is idle', async () => {
    // 150 px rows in a 768 px window: rows 0 to 5 are in view, 6 one row past it, 7 to 11 drawn below
    const measure = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { height: this.hasAttribute('data-row') ? 150 : 0 } as DOMRect;
    });
    const rowIds = () =>
      Array.from(document.querySelectorAll<HTMLElement>('[data-row]'), (row) =>
        Array.from(row.querySelectorAll<HTMLElement>('[data-product-id]'), (card) => card.dataset.productId),
      );
    try {
      const client = createQueryClient();
      const view = render(tree({ products: { data: many }, searchText: 'item 1' }, client));
      const before = rowIds();
      expect(before).toHaveLength(12);
      view.rerender(tree({ products: { data: many }, searchText: 'item 12' }, client));
      const columns = before[0]!.length;
      const wanted = (row: number) => Array.from({ length: columns }, (_, column) => `m${1200 + row * columns + column}`);
      const now = rowIds();
      for (let row = 0; row <= 6; row++) expect(now[row], `row ${row}`).toEqual(wanted(row));
      for (let row = 7; row < 12; row++) expect(now[row], `row ${row}`).toEqual(before[row]);
      await waitFor(() => expect(rowIds()).toEqual(Array.from({ length: 12 }, (_, row) => wanted(row))));
    } finally {
      measure.mockRestore();
    }
  });

  it('draws rows of cards below the view that were not on the page once the page is idle', async () => {
    const measure = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { height: this.hasAttribute('data-row') ? 150 : 0 } as DOMRect;
    });
    const cardRows = () => Array.from(document.querySelectorAll('[data-row]')).filter((row) => row.querySelector('[data-product-id]')).length;
    try {
      const client = createQueryClient();
      // browsing: two titles and the suggestions hint take rows 0 to 2, so nine rows of cards are drawn
      const view = render(tree({ products: { data: many } }, client));
      expect(cardRows()).toBe(9);
      // the results' rows 9 to 11, below the view, were not on the page: they come when idle
      view.rerender(tree({ products: { data: many }, searchText: 'item 1' }, client));
      expect(cardRows()).toBe(9);
      await waitFor(() => expect(cardRows()).toBe(12));
    } finally {
      measure.mockRestore();
    }
  });

  it('a product brought into view shows its own row, not cards kept from the results before', () => {
    const measure = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { height: this.hasAttribute('data-row') ? 150 : 0 } as DOMRect;
    });
    try {
      const client = createQueryClient();
      const view = render(tree({ products: { data: many }, searchText: 'item 1' }, client));
      const columns = document.querySelector('[data-row]')!.querySelectorAll('[data-product-id]').length;
      // browsing: two titles and the suggestions hint, then the cards; row 9 lies below the view
      const raised = `m${6 * columns}`;
      view.rerender(tree({ products: { data: many }, searchText: '', lines: [line(raised, 1)] }, client));
      const row = document.querySelector('[data-row="9"]')!;
      expect(Array.from(row.querySelectorAll<HTMLElement>('[data-product-id]'), (card) => card.dataset.productId)[0]).toBe(raised);
    } finally {
      measure.mockRestore();
    }
  });

  it('new search text starts the results from the top', () => {
    const client = createQueryClient();
    const view = render(tree({ products: { data: many } }, client));
    const scroller = document.querySelector('[data-products-scroller]') as HTMLElement;
    // the list's position, with a count of its writes (each one makes the browser lay out)
    let top = 0;
    let writes = 0;
    Object.defineProperty(scroller, 'scrollTop', {
      configurable: true,
      get: () => top,
      set: (value: number) => {
        top = value;
        writes++;
      },
    });
    view.rerender(tree({ products: { data: many }, searchText: 'item' }, client));
    expect(writes).toBe(0);
    top = 5000;
    act(() => void scroller.dispatchEvent(new Event('scroll')));
    view.rerender(tree({ products: { data: many }, searchText: 'item 1' }, client));
    expect([top, writes]).toEqual([0, 1]);
    view.rerender(tree({ products: { data: many }, searchText: 'item 12' }, client));
    expect(writes).toBe(1);
  });
});
