import { useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { Button, EmptyState, FilterPill, SearchInput } from '../../../components/ui';
import { useAuth, useHasPermission } from '../../../lib/auth';
import { useStore } from '../../../lib/store';
import { useSortableData } from '../../../components/ui';
import { useOutstandingBackorders } from '../use-outstanding-backorders';
import {
  emptyCatalogAction,
  inlineEdits,
  rowActionStates,
  seesStockFigures,
  type CatalogPermissions,
} from './catalog-actions';
import {
  CATALOG_SORTS,
  categoryChoices,
  filterAndSearch,
  INVENTORY_FILTERS,
  inventoryFilterLabel,
  isInventoryFilter,
  toCatalogProduct,
  UNCATEGORIZED,
  type InventoryFilter,
} from './catalog-rows';
import { CatalogList, ROW_HEIGHT, type RowHandlers, type SortKey } from './CatalogList';
import { DeleteProductDialog, type DeleteTarget } from './DeleteProductDialog';
import { useCatalogRows, useQuickEditProductMutation, useQuickStockCount } from './queries';

export const SEARCH_DEBOUNCE_MS = 200;

/** The term as it stood 200 ms after the last key stroke; every newer stroke restarts the wait. */
function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

function useCatalogPermissions(): CatalogPermissions {
  const { user } = useAuth();
  return {
    manageProducts: useHasPermission('manage_products'),
    editProductPrice: useHasPermission('edit_product_price'),
    adjustStockCounts: useHasPermission('adjust_stock_counts'),
    viewStockQuantities: useHasPermission('view_stock_quantities'),
    viewCostFields: useHasPermission('view_cost_fields'),
    printProductLabels: useHasPermission('print_product_labels'),
    deleteProducts: useHasPermission('delete_products'),
    manageStaff: useHasPermission('manage_staff'),
    role: user?.role ?? null,
  };
}

function SkeletonRows() {
  return (
    <div aria-busy="true" aria-label="Loading products" className="rounded-xl border border-border bg-card">
      {Array.from({ length: 8 }, (_, i) => (
        <div key={i} style={{ height: ROW_HEIGHT }} className="flex items-center gap-3 border-b border-border px-3" data-testid="skeleton-row">
          <div className="h-4 w-1/3 animate-pulse rounded bg-muted" />
          <div className="ml-auto h-4 w-16 animate-pulse rounded bg-muted" />
          <div className="h-4 w-16 animate-pulse rounded bg-muted" />
        </div>
      ))}
    </div>
  );
}

/** The Catalog tab of the inventory page: the store's products with filters, search, sorting and inline edits. */
export function CatalogTab() {
  const { user } = useAuth();
  const { storeType } = useStore();
  const permissions = useCatalogPermissions();
  const [params, setParams] = useSearchParams();
  const rowsQuery = useCatalogRows();
  const backorders = useOutstandingBackorders();
  const quickEdit = useQuickEditProductMutation();
  const stockCount = useQuickStockCount();

  const [term, setTerm] = useState('');
  const settledTerm = useDebounced(term, SEARCH_DEBOUNCE_MS);
  const [category, setCategory] = useState('all');
  const [inventory, setInventory] = useState<InventoryFilter>(() => {
    const status = params.get('status');
    return isInventoryFilter(status) ? status : 'all';
  });
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<DeleteTarget | null>(null);

  // Mapped once per load.
  const products = useMemo(() => {
    const now = new Date();
    return (rowsQuery.data ?? []).map((row) => toCatalogProduct(row, now));
  }, [rowsQuery.data]);
  const owed = useMemo(() => {
    const map = new Map<string, number>();
    for (const entry of backorders.data ?? []) if (entry.outstanding > 0) map.set(entry.productId, entry.outstanding);
    return map;
  }, [backorders.data]);

  // The address's one-off requests: a status filter, a product to select, a new product.
  useEffect(() => {
    const status = params.get('status');
    if (isInventoryFilter(status)) setInventory(status);
  }, [params]);
  useEffect(() => {
    const wanted = params.get('productId');
    const addRequested = params.get('action') === 'add';
    if (!addRequested && (!wanted || !rowsQuery.isSuccess)) return;
    if (wanted && rowsQuery.isSuccess) setSelectedId(wanted);
    const next = new URLSearchParams(params);
    if (wanted && rowsQuery.isSuccess) next.delete('productId');
    next.delete('action');
    setParams(next, { replace: true });
  }, [params, rowsQuery.isSuccess, setParams]);

  const categoryNames = useMemo(() => {
    const names = new Set<string>();
    for (const product of products) if (product.category !== UNCATEGORIZED) names.add(product.category);
    return [...names].sort((a, b) => a.localeCompare(b));
  }, [products]);
  const categoryOptions = categoryChoices(categoryNames, storeType).map((name) => ({ value: name, label: name }));
  const inventoryOptions = INVENTORY_FILTERS.filter((f) => f !== 'all').map((f) => ({ value: f, label: inventoryFilterLabel(f, owed.size) }));

  const searched = useMemo(
    () => filterAndSearch(products, { category, inventory, term: settledTerm, owed, now: new Date() }),
    [products, category, inventory, settledTerm, owed],
  );
  const { sorted, sortKey, direction, requestSort } = useSortableData(searched.results, CATALOG_SORTS);

  const edits = inlineEdits(permissions);
  const fail = (message: string) => () => toast.error(message);
  const handlers: RowHandlers = {
    saveCategory: (product, text) => {
      const name = text.trim();
      if (!name || name.toLowerCase() === product.category.toLowerCase()) return Promise.resolve();
      return quickEdit.mutateAsync({ id: product.id, category: name }).catch(fail('Failed to update category. Please try again.'));
    },
    saveSellingPrice: (product, text) => {
      const price = Number(text.trim());
      if (text.trim() === '' || !Number.isFinite(price) || price === product.sellingPrice) return Promise.resolve();
      return quickEdit.mutateAsync({ id: product.id, sellingPrice: price }).catch(fail('Failed to update selling price. Please try again.'));
    },
    saveReorderLevel: (product, text) => {
      const level = Number(text.trim());
      if (text.trim() === '' || !Number.isInteger(level) || level === product.reorderLevel) return Promise.resolve();
      return quickEdit.mutateAsync({ id: product.id, reorderLevel: level }).catch(fail('Failed to update reorder level. Please try again.'));
    },
    saveStock: (product, text) => {
      const counted = Number(text.trim());
      if (text.trim() === '' || !Number.isInteger(counted) || counted === product.stockQuantity) return Promise.resolve();
      return stockCount
        .mutateAsync({ productId: product.id, countedQty: counted, performedBy: user?.id ?? null })
        .catch(fail('Failed to update stock. Please try again.'));
    },
    askDelete: (product) => setDeleting({ id: product.id, name: product.name }),
  };

  let body;
  if (rowsQuery.isPending) {
    body = <SkeletonRows />;
  } else if (rowsQuery.isError) {
    body = (
      <div role="alert" className="flex flex-col items-center gap-3 rounded-xl border border-border bg-card px-6 py-12 text-center">
        <h3 className="font-display text-base font-semibold">Couldn't load the catalog on this device</h3>
        <p className="max-w-sm text-sm text-muted-foreground">
          The product list couldn't be read from this device's local database. Nothing is lost — try again.
        </p>
        <Button variant="outline" size="sm" onClick={() => void rowsQuery.refetch()}>
          Retry
        </Button>
      </div>
    );
  } else if (products.length === 0) {
    const action = emptyCatalogAction(permissions);
    body = (
      <EmptyState
        title="No products found"
        description="Get started by adding products to your catalog."
        action={action === 'createPurchaseOrder' ? { label: 'Create Purchase Order', to: '/procurement/new' } : undefined}
      />
    );
  } else if (sorted.length === 0) {
    body = <EmptyState title="No products found" description="Try adjusting your search or filters" />;
  } else {
    body = (
      <CatalogList
        products={sorted}
        owed={owed}
        edits={edits}
        seesFigures={seesStockFigures(permissions)}
        seesCost={permissions.viewCostFields}
        pharmacy={storeType === 'pharmacy'}
        categoryNames={categoryNames}
        actions={rowActionStates(permissions)}
        handlers={handlers}
        sortKey={sortKey as SortKey | null}
        direction={direction}
        onSort={(key) => requestSort(key)}
        selectedId={selectedId}
      />
    );
  }

  return (
    <section className="grid gap-3" aria-label="Catalog">
      <div className="flex flex-wrap items-center gap-2">
        <SearchInput
          aria-label="Search by name or SKU"
          placeholder="Search by name or SKU"
          value={term}
          onChange={(event) => setTerm(event.target.value)}
          className="min-w-48 flex-1"
        />
        <FilterPill label="Category" value={category} options={categoryOptions} onChange={setCategory} />
        <FilterPill label="Inventory" value={inventory} options={inventoryOptions} onChange={(value) => setInventory(isInventoryFilter(value) ? value : 'all')} />
      </div>
      {searched.isFuzzyFallback ? (
        <p role="status" className="rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm" data-testid="fuzzy-banner">
          Did you mean? (No exact matches found. Showing closest names.)
        </p>
      ) : null}
      {body}
      <DeleteProductDialog
        product={deleting}
        onClose={() => setDeleting(null)}
        onDeleted={(id) => setSelectedId((current) => (current === id ? null : current))}
      />
    </section>
  );
}
