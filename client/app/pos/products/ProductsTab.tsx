import { useQuery } from '@tanstack/react-query';
import { PackageSearch, SearchX, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { PullToRefreshIndicator, usePullToRefresh } from '../../../components/layout/pull-to-refresh';
import { EmptyState } from '../../../components/ui';
import type { POSCart } from '../../../lib/cart/use-pos-cart';
import { useCore } from '../../../lib/core';
import type { PosProduct } from '../../../lib/core/pure-ops';
import { queryKeys } from '../../../lib/query';
import { getCrossSellSuggestions, searchProducts } from '../../../lib/search';
import { useStockVisibility } from '../../../lib/stock';
import { useStore } from '../../../lib/store';
import { cn } from '../../../lib/ui/cn';
import { useDisplayName, useFormatCurrency } from '../../../lib/ui/display-case';
import type { PosProductsSource } from '../types';
import { CategoryChips } from './CategoryChips';
import { useColumnCount } from './columns';
import type { RowHeights } from './grid-rows';
import { ALL_CATEGORIES, cartQuantities, categoryNames, filterByCategory, GROUP_BADGES, groupOf, groupProducts, groupSets, raisedProducts } from './grouping';
import { ProductCard } from './ProductCard';
import { currentRow, NO_FRESH_ROWS } from './till-products';
import { VirtualProductGrid, type ProductGridHandle } from './VirtualProductGrid';

export interface ProductsTabProps {
  /** The catalogue; its array stays the same object while only stock figures change. */
  products: PosProductsSource<PosProduct>;
  /** Rows read since the catalogue (stock after this till's sales), by product id. */
  freshRows?: ReadonlyMap<string, PosProduct>;
  cart: POSCart;
  /** The header's search text; the tab filters by it but never changes it. */
  searchText: string;
  /** The screen decides what a tap does (prescription lock, spot sourcing, add). */
  onTapProduct(product: PosProduct): void;
}

const NO_PRODUCTS: readonly PosProduct[] = [];
const NO_IDS: readonly string[] = [];
const PLACEHOLDER_CARDS = 8;
const GRID_CLASSES: Record<number, string> = { 2: 'grid-cols-2', 3: 'grid-cols-3', 4: 'grid-cols-4' };

/** Store switches are stored as 1 or 0; a missing value keeps the default. */
const switchIs = (value: unknown, expected: number): boolean => value !== null && value !== undefined && value !== '' && Number(value) === expected;

/**
 * Suggestions over the catalogue array, whose index is kept per array; a product whose fresh
 * row shows no stock any more is left out.
 */
function crossSell(lines: POSCart['cart'], catalogue: readonly PosProduct[], fresh: ReadonlyMap<string, PosProduct>): PosProduct[] {
  const found = getCrossSellSuggestions(lines, catalogue);
  return fresh.size === 0 ? found : found.map((product) => currentRow(fresh, product)).filter((product) => Number(product.stock) > 0);
}

function useSoldProductIds(op: 'getRecentlySoldProductIds' | 'getCommonlySoldProductIds'): readonly string[] {
  const core = useCore();
  const query = useQuery({
    ...(op === 'getRecentlySoldProductIds' ? queryKeys.sales.recentlySoldIds() : queryKeys.sales.commonlySoldIds()),
    queryFn: () => core.call(op, []),
  });
  return query.data ?? NO_IDS;
}

/** The list given, or the one given before when it holds the same items in the same order. */
function useUnchangedList<T>(list: readonly T[]): readonly T[] {
  const last = useRef(list);
  if (last.current !== list && !sameItems(last.current, list)) last.current = list;
  return last.current;
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Category chips, search results and the product grid. */
export function ProductsTab({ products, freshRows = NO_FRESH_ROWS, cart, searchText, onTapProduct }: ProductsTabProps) {
  const { storeProfile, t } = useStore();
  const { describeStock } = useStockVisibility();
  const displayName = useDisplayName();
  const formatMoney = useFormatCurrency();
  const columns = useColumnCount();
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const productsWord = t('products').toLowerCase();
  const showStock = !switchIs(storeProfile?.display_stock_levels, 0);
  const sellBeyondStock = switchIs(storeProfile?.allow_sale_without_stock, 1);

  const list = products.data ?? NO_PRODUCTS;
  const recentIds = useSoldProductIds('getRecentlySoldProductIds');
  const popularIds = useSoldProductIds('getCommonlySoldProductIds');
  const lines = cart.cart;

  const categories = useMemo(() => categoryNames(list), [list]);
  const filtered = useMemo(() => filterByCategory(list, category), [list, category]);
  const search = useMemo(() => searchProducts(searchText, filtered), [searchText, filtered]);
  // A key stroke that leaves the results as they were (a trailing space, a longer term that
  // still holds the same products) keeps the arrangement, so nothing below re-renders.
  const results = useUnchangedList(search.results);
  const suggestions = useMemo(() => crossSell(lines, list, freshRows), [lines, list, freshRows]);
  const sets = useMemo(() => groupSets(suggestions.map((product) => product.id), recentIds, popularIds), [suggestions, recentIds, popularIds]);
  const searching = searchText.trim() !== '';
  const sections = useMemo(() => groupProducts({ products: results, searching, groups: sets }), [results, searching, sets]);
  const quantities = useMemo(() => cartQuantities(lines), [lines]);

  const pull = usePullToRefresh({ onRefresh: () => products.refetch() });

  // New search text or another chip starts the results from their top. Writing the scroll
  // position makes the browser lay the page out at once, so it is written only when the list is
  // not known to be at its top already; the position is read as scrolls happen.
  const atTop = useRef(true);
  useEffect(() => {
    const element = pull.scrollRef.current;
    if (!element) return;
    const note = () => {
      atTop.current = element.scrollTop <= 0;
    };
    element.addEventListener('scroll', note, { passive: true });
    return () => element.removeEventListener('scroll', note);
  }, [pull.scrollRef]);
  const filterShown = useRef({ searchText, category });
  useEffect(() => {
    if (filterShown.current.searchText === searchText && filterShown.current.category === category) return;
    filterShown.current = { searchText, category };
    if (pull.scrollRef.current && !atTop.current) {
      pull.scrollRef.current.scrollTop = 0;
      atTop.current = true;
    }
  }, [searchText, category, pull.scrollRef]);

  // A product whose quantity rose (a tap, a scan) is brought into view.
  const grid = useRef<ProductGridHandle>(null);
  const rowHeights = useRef<RowHeights | null>(null);
  const shownQuantities = useRef<ReadonlyMap<string, number> | null>(null);
  useEffect(() => {
    const before = shownQuantities.current;
    shownQuantities.current = quantities;
    if (!before) return;
    const raised = raisedProducts(before, quantities);
    if (raised.length > 0) {
      grid.current?.reveal(raised[raised.length - 1]!);
      // Its scroll event comes later; until then the list may have left its top.
      atTop.current = false;
    }
  }, [quantities]);

  const tap = useRef(onTapProduct);
  tap.current = onTapProduct;
  const onTap = useCallback((product: PosProduct) => tap.current(product), []);

  const renderCard = useCallback(
    (listed: PosProduct) => {
      const product = currentRow(freshRows, listed);
      const stock = Number(product.stock) || 0;
      return (
        <ProductCard
          product={product}
          name={displayName(product.name)}
          price={formatMoney(Number(product.unit_price) || 0)}
          badge={GROUP_BADGES[groupOf(product.id, sets)]}
          stockWord={showStock ? describeStock(stock, product.reorder_level) : null}
          inCart={quantities.get(product.id) ?? 0}
          dimmed={stock <= 0 && !sellBeyondStock}
          onTap={onTap}
        />
      );
    },
    [freshRows, displayName, formatMoney, sets, showStock, describeStock, quantities, sellBeyondStock, onTap],
  );

  let body;
  if (products.isLoading) {
    body = (
      <div data-loading className={cn('grid gap-2', GRID_CLASSES[columns])}>
        {Array.from({ length: PLACEHOLDER_CARDS }, (_, i) => (
          <div key={i} data-placeholder-card className={cn('animate-pulse rounded-xl border border-border bg-muted/50', columns === 2 ? 'h-24' : 'h-32')} />
        ))}
      </div>
    );
  } else if (products.isError && !products.data) {
    body = (
      <EmptyState
        icon={<PackageSearch />}
        title={`Couldn't load ${productsWord} on this device`}
        description="The catalog couldn't be read from this device's local database. Nothing is lost — try again."
        action={{ label: 'Retry', onClick: () => void products.refetch() }}
      />
    );
  } else if (search.results.length === 0) {
    body = <EmptyState icon={<SearchX />} title={`No ${productsWord} found`} description={`Try a different search term or add ${productsWord} to stock batch.`} />;
  } else {
    body = (
      <VirtualProductGrid handle={grid} sections={sections} columns={columns} scrollRef={pull.scrollRef} renderCard={renderCard} rowHeights={rowHeights} />
    );
  }

  return (
    <div data-products-tab className="flex min-h-0 flex-1 flex-col gap-2">
      {categories.length > 0 ? <CategoryChips label="Categories" categories={categories} value={category} onChange={setCategory} /> : null}
      {search.isFuzzyFallback && search.results.length > 0 ? (
        <div role="status" className="flex items-start gap-2 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100">
          <Sparkles className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span className="grid">
            <span className="font-semibold">Did you mean?</span>
            <span>No exact matches found. Showing closest names.</span>
          </span>
        </div>
      ) : null}
      <div ref={pull.scrollRef} data-products-scroller className="min-h-0 flex-1 overflow-y-auto overscroll-contain">
        <PullToRefreshIndicator pullDistance={pull.pullDistance} isRefreshing={pull.isRefreshing} />
        {body}
      </div>
    </div>
  );
}
