import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { MoreVertical } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { formatCurrency } from '../../../lib/format/currency';
import { describeStock } from '../../../lib/stock';
import { cn } from '../../../lib/ui/cn';
import type { InlineEdits, RowActionState } from './catalog-actions';
import { formatStockUnits, type CatalogProduct } from './catalog-rows';
import { InlineEdit } from './InlineEdit';

export const ROW_HEIGHT = 72;
export const OVERSCAN = 8;

export type SortKey = 'name' | 'category' | 'costPrice' | 'sellingPrice' | 'stockQuantity' | 'reorderLevel';

export interface RowHandlers {
  saveCategory(product: CatalogProduct, text: string): Promise<unknown>;
  saveSellingPrice(product: CatalogProduct, text: string): Promise<unknown>;
  saveReorderLevel(product: CatalogProduct, text: string): Promise<unknown>;
  saveStock(product: CatalogProduct, text: string): Promise<unknown>;
  askDelete(product: CatalogProduct): void;
}

export interface CatalogListProps {
  products: readonly CatalogProduct[];
  owed: ReadonlyMap<string, number>;
  edits: InlineEdits;
  seesFigures: boolean;
  seesCost: boolean;
  pharmacy: boolean;
  categoryNames: readonly string[];
  actions: { printLabel: RowActionState; delete: RowActionState };
  handlers: RowHandlers;
  sortKey: SortKey | null;
  direction: 'asc' | 'desc' | null;
  onSort(key: SortKey): void;
  selectedId: string | null;
}

const COLUMNS = 'grid grid-cols-[minmax(0,1fr)_auto_auto_2rem] md:grid-cols-[minmax(0,2fr)_minmax(0,1fr)_7rem_7rem_8rem_5rem_2.5rem] items-center gap-x-3';

function Header({ sortKey, direction, onSort, seesCost }: Pick<CatalogListProps, 'sortKey' | 'direction' | 'onSort' | 'seesCost'>) {
  const cell = (key: SortKey, label: string, className?: string) => (
    <div role="columnheader" aria-sort={sortKey === key && direction ? (direction === 'asc' ? 'ascending' : 'descending') : 'none'} className={className}>
      <button type="button" onClick={() => onSort(key)} className="cursor-pointer text-xs font-semibold tracking-wide uppercase hover:text-foreground">
        {label}
        {sortKey === key ? (direction === 'asc' ? ' ↑' : ' ↓') : ''}
      </button>
    </div>
  );
  return (
    <div role="row" className={cn(COLUMNS, 'border-b border-border px-3 py-2 text-muted-foreground')}>
      {cell('name', 'Product')}
      {cell('category', 'Category', 'hidden md:block')}
      {seesCost ? cell('costPrice', 'Avg Cost', 'hidden text-right md:block') : <div className="hidden md:block" />}
      {cell('sellingPrice', 'S. Price', 'text-right')}
      {cell('stockQuantity', 'Stock', 'text-right')}
      {cell('reorderLevel', 'Reorder', 'hidden text-right md:block')}
      <div />
    </div>
  );
}

function ActionItem({ state, onSelect }: { state: RowActionState; onSelect: () => void }) {
  return (
    <DropdownMenu.Item
      disabled={state.disabled}
      onSelect={onSelect}
      title={state.hint}
      className="flex cursor-pointer flex-col rounded-lg px-3 py-2 text-sm outline-none data-[disabled]:cursor-not-allowed data-[disabled]:opacity-60 data-[highlighted]:bg-muted"
    >
      <span>{state.label}</span>
      {state.note ? <span className="text-xs text-muted-foreground">{state.note}</span> : null}
    </DropdownMenu.Item>
  );
}

function RowMenu({ product, props, open, onOpenChange }: { product: CatalogProduct; props: CatalogListProps; open: boolean; onOpenChange(open: boolean): void }) {
  return (
    <DropdownMenu.Root open={open} onOpenChange={onOpenChange}>
      <DropdownMenu.Trigger asChild>
        <button type="button" aria-label={`Actions for ${product.name}`} className="rounded-md p-1.5 text-muted-foreground hover:bg-muted">
          <MoreVertical className="size-4" />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={4} className="z-50 min-w-56 rounded-xl border border-border bg-card p-1 text-card-foreground shadow-xl">
          <ActionItem state={props.actions.delete} onSelect={() => props.handlers.askDelete(product)} />
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function ProductRow({ product, props, top }: { product: CatalogProduct; props: CatalogListProps; top: number }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const pressTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const owed = props.owed.get(product.id) ?? 0;
  const low = product.stockQuantity <= product.reorderLevel;
  const stockText = props.seesFigures
    ? formatStockUnits(product.stockQuantity, product.baseUnit)
    : describeStock(product.stockQuantity, product.reorderLevel, false);
  const endPress = () => {
    if (pressTimer.current) clearTimeout(pressTimer.current);
    pressTimer.current = null;
  };
  const money = (amount: number) => formatCurrency(amount);
  const cells: ReactNode = (
    <>
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className="truncate font-medium capitalize">{product.name}</span>
          {props.pharmacy && !product.genericName ? (
            <span title="Missing Generic Name" className="shrink-0 rounded bg-warning/20 px-1.5 py-0.5 text-[10px] font-semibold text-warning-foreground">
              No Generic
            </span>
          ) : null}
          {owed > 0 ? (
            <span className="shrink-0 rounded bg-destructive/10 px-1.5 py-0.5 text-[10px] font-semibold text-destructive">
              {props.seesFigures ? `${owed} owed` : 'Stock owed'}
            </span>
          ) : null}
        </div>
        <div className="truncate text-xs text-muted-foreground">{product.barcode || product.id.slice(0, 8)}</div>
      </div>
      <div className="hidden md:block">
        <InlineEdit
          label={`category of ${product.name}`}
          canEdit={props.edits.category}
          initial=""
          options={props.categoryNames}
          onSave={(text) => props.handlers.saveCategory(product, text)}
          display={<span className="inline-block max-w-full truncate rounded-full bg-muted px-2 py-0.5 text-xs capitalize">{product.category}</span>}
        />
      </div>
      <div className="hidden text-right text-sm tabular-nums md:block">
        {props.seesCost ? (
          <>
            <div>{product.costPrice === 0 ? '-' : money(product.costPrice)}</div>
            {product.lastBoughtPrice !== null ? (
              <div className="text-xs text-muted-foreground" title="Cost of the most recently received stock batch">
                Last: {money(product.lastBoughtPrice)}
              </div>
            ) : null}
          </>
        ) : null}
      </div>
      <div className="text-right text-sm tabular-nums">
        <InlineEdit
          label={`selling price of ${product.name}`}
          canEdit={props.edits.sellingPrice}
          initial={String(product.sellingPrice)}
          inputMode="decimal"
          onSave={(text) => props.handlers.saveSellingPrice(product, text)}
          display={<span data-testid="selling-price">{money(product.sellingPrice)}</span>}
        />
      </div>
      <div className={cn('text-right text-sm tabular-nums', props.seesFigures && low && 'text-destructive')}>
        <InlineEdit
          label={`stock of ${product.name}`}
          canEdit={props.edits.stock}
          initial={String(product.stockQuantity)}
          inputMode="numeric"
          saveOnBlur={false}
          onSave={(text) => props.handlers.saveStock(product, text)}
          display={<span data-testid="stock">{stockText}</span>}
        />
      </div>
      <div className="hidden text-right text-sm tabular-nums md:block">
        <InlineEdit
          label={`reorder level of ${product.name}`}
          canEdit={props.edits.reorderLevel}
          initial={String(product.reorderLevel)}
          inputMode="numeric"
          onSave={(text) => props.handlers.saveReorderLevel(product, text)}
          display={<span>{product.reorderLevel}</span>}
        />
      </div>
      <div className="flex justify-end">
        <RowMenu product={product} props={props} open={menuOpen} onOpenChange={setMenuOpen} />
      </div>
    </>
  );
  return (
    <div
      role="row"
      data-product-id={product.id}
      aria-selected={props.selectedId === product.id}
      style={{ position: 'absolute', top, left: 0, right: 0, height: ROW_HEIGHT }}
      className={cn(COLUMNS, 'border-b border-border px-3', props.selectedId === product.id && 'bg-accent')}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenuOpen(true);
      }}
      onTouchStart={() => {
        endPress();
        pressTimer.current = setTimeout(() => setMenuOpen(true), 500);
      }}
      onTouchEnd={endPress}
      onTouchMove={endPress}
    >
      {cells}
    </div>
  );
}

/** The catalogue's rows, only those in view (and a few either side) in the page. */
export function CatalogList(props: CatalogListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setHeight(element.clientHeight || 600);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A selected product (from the address) is scrolled into view once it is listed.
  useEffect(() => {
    if (!props.selectedId || !scroller.current) return;
    const index = props.products.findIndex((product) => product.id === props.selectedId);
    if (index >= 0) scroller.current.scrollTop = index * ROW_HEIGHT;
  }, [props.selectedId, props.products]);

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(props.products.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  const visible = props.products.slice(first, last);

  return (
    <div role="grid" aria-label="Catalog" aria-rowcount={props.products.length} className="rounded-xl border border-border bg-card">
      <Header sortKey={props.sortKey} direction={props.direction} onSort={props.onSort} seesCost={props.seesCost} />
      <div
        ref={scroller}
        tabIndex={0}
        data-testid="catalog-scroller"
        className="relative h-[calc(100dvh-15rem)] min-h-[22rem] overflow-y-auto focus-visible:outline-2 focus-visible:outline-ring"
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget) return;
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            event.currentTarget.scrollBy({ top: event.key === 'ArrowDown' ? ROW_HEIGHT : -ROW_HEIGHT });
          }
        }}
      >
        <div style={{ height: props.products.length * ROW_HEIGHT, position: 'relative' }}>
          {visible.map((product, offset) => (
            <ProductRow key={product.id} product={product} props={props} top={(first + offset) * ROW_HEIGHT} />
          ))}
        </div>
      </div>
    </div>
  );
}
