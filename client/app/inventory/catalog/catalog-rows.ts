// The catalogue's screen model: rows mapped once per load, then filtered, searched and sorted.
import type { Row } from '../../../lib/core/operations';
import { getExpiryStatus, toDate, toLocalDateText } from '../../../lib/format/dates';
import { genericFuzzySearch, type SearchResult } from '../../../lib/search';

export type CatalogStatus = 'active' | 'out_of_stock' | 'low_stock' | 'expired';

export interface CatalogProduct {
  id: string;
  name: string;
  genericName: string;
  category: string;
  categoryId: string | null;
  nafdacNumber: string;
  strength: string;
  dosageForm: string;
  manufacturer: string;
  costPrice: number;
  sellingPrice: number;
  stockQuantity: number;
  reorderLevel: number;
  expiryDate: string;
  batchNumber: string;
  barcode: string;
  baseUnit: string;
  bulkUnit: string;
  unitsPerBulk: number;
  lastAuditedAt: string;
  lastBoughtPrice: number | null;
  showOnline: boolean;
  requiresPrescription: boolean;
  isControlled: boolean;
  /** False for a product switched off (`is_active` 0): only the "inactive" filter shows it alone. */
  isActive: boolean;
  status: CatalogStatus;
}

export const UNCATEGORIZED = 'Uncategorized';

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const number = (value: unknown): number => {
  const parsed = typeof value === 'number' ? value : value === null || value === undefined || value === '' ? 0 : Number(value);
  return Number.isFinite(parsed) ? parsed : 0;
};

/** The YYYY-MM-DD day of a stored expiry; empty when there is none or it cannot be read. */
export function expiryDay(stored: unknown): string {
  if (typeof stored !== 'string' || stored === '') return '';
  const date = toDate(stored);
  if (!date) return '';
  return /^\d{4}-\d{2}-\d{2}/.test(stored) ? stored.slice(0, 10) : toLocalDateText(date);
}

export function catalogStatus(expiryDate: string, stockQuantity: number, reorderLevel: number, now: Date): CatalogStatus {
  if (expiryDate && getExpiryStatus(expiryDate, 3, now) === 'expired') return 'expired';
  if (stockQuantity <= 0) return 'out_of_stock';
  if (stockQuantity <= reorderLevel) return 'low_stock';
  return 'active';
}

export function toCatalogProduct(row: Row, now: Date): CatalogProduct {
  const expiryDate = expiryDay(row.expiry_date);
  const stockQuantity = number(row.stock_quantity);
  const reorderLevel = number(row.reorder_level);
  return {
    id: text(row.id),
    name: text(row.name),
    genericName: text(row.generic_name),
    category: text(row.category_name) || UNCATEGORIZED,
    categoryId: row.category_id ? String(row.category_id) : null,
    nafdacNumber: text(row.nafdac_number),
    strength: text(row.strength),
    dosageForm: text(row.dosage_form),
    manufacturer: text(row.manufacturer),
    costPrice: number(row.cost_price),
    sellingPrice: number(row.selling_price),
    stockQuantity,
    reorderLevel,
    expiryDate,
    batchNumber: text(row.batch_number),
    barcode: text(row.barcode),
    baseUnit: text(row.base_unit) || 'Unit',
    bulkUnit: text(row.bulk_unit),
    unitsPerBulk: number(row.units_per_bulk) || 1,
    lastAuditedAt: text(row.last_audited_at),
    lastBoughtPrice: row.last_bought_price === null || row.last_bought_price === undefined ? null : number(row.last_bought_price),
    showOnline: row.show_online === 1,
    requiresPrescription: row.requires_prescription === 1,
    isControlled: row.is_controlled === 1,
    isActive: row.is_active !== 0,
    status: catalogStatus(expiryDate, stockQuantity, reorderLevel, now),
  };
}

export const INVENTORY_FILTERS = [
  'all',
  'active',
  'inactive',
  'expiring_soon',
  'expired',
  'low_stock',
  'out_of_stock',
  'stock_owed',
] as const;
export type InventoryFilter = (typeof INVENTORY_FILTERS)[number];

export function isInventoryFilter(value: unknown): value is InventoryFilter {
  return typeof value === 'string' && (INVENTORY_FILTERS as readonly string[]).includes(value);
}

export function inventoryFilterLabel(filter: InventoryFilter, owingProducts: number): string {
  switch (filter) {
    case 'all': return 'All';
    case 'active': return 'Active';
    case 'inactive': return 'Inactive';
    case 'expiring_soon': return 'Expiring Soon';
    case 'expired': return 'Expired';
    case 'low_stock': return 'Low Stock';
    case 'out_of_stock': return 'Out of Stock';
    case 'stock_owed': return `Stock Owed (${owingProducts})`;
  }
}

export function passesInventoryFilter(product: CatalogProduct, filter: InventoryFilter, owed: ReadonlyMap<string, number>, now: Date): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'inactive':
      return !product.isActive;
    case 'low_stock':
      return product.status === 'low_stock' || product.stockQuantity <= product.reorderLevel;
    case 'expired':
      return product.status === 'expired' || (product.expiryDate !== '' && getExpiryStatus(product.expiryDate, 3, now) === 'expired');
    case 'expiring_soon':
      return product.expiryDate !== '' && getExpiryStatus(product.expiryDate, 3, now) === 'expiring_soon';
    case 'stock_owed':
      return (owed.get(product.id) ?? 0) > 0;
    default:
      return product.status === filter;
  }
}

const STARTER_CATEGORIES: Record<'pharmacy' | 'other', readonly string[]> = {
  pharmacy: ['Analgesics', 'Antibiotics', 'Antimalarials', 'Vitamins', 'Antacids'],
  other: ['Groceries', 'Beverages', 'Personal Care', 'Household', 'Snacks', 'Dairy'],
};

/** The category filter's choices: the store's category names, else a starter list for its type. */
export function categoryChoices(names: readonly string[], storeType: string): readonly string[] {
  if (names.length > 0) return names;
  return STARTER_CATEGORIES[storeType === 'pharmacy' ? 'pharmacy' : 'other'];
}

export const CATALOG_SEARCH_FIELDS = ['name', 'genericName', 'nafdacNumber', 'barcode', 'id'] as const satisfies readonly (keyof CatalogProduct)[];

/** Filtering, then searching: the rows a term and the two filters leave. */
export function filterAndSearch(
  products: readonly CatalogProduct[],
  options: { category: string; inventory: InventoryFilter; term: string; owed: ReadonlyMap<string, number>; now: Date },
): SearchResult<CatalogProduct> {
  const filtered = products.filter(
    (product) =>
      (options.category === 'all' || product.category === options.category) &&
      passesInventoryFilter(product, options.inventory, options.owed, options.now),
  );
  return genericFuzzySearch(options.term, filtered, CATALOG_SEARCH_FIELDS);
}

/** Column sorts: names and categories without regard to case, the figures as numbers. */
export const CATALOG_SORTS = {
  name: (product: CatalogProduct) => product.name.toLowerCase(),
  category: (product: CatalogProduct) => product.category.toLowerCase(),
  costPrice: (product: CatalogProduct) => product.costPrice,
  sellingPrice: (product: CatalogProduct) => product.sellingPrice,
  stockQuantity: (product: CatalogProduct) => product.stockQuantity,
  reorderLevel: (product: CatalogProduct) => product.reorderLevel,
};

/** "{n} {unit}" with an "s" unless n is 1. */
export function formatStockUnits(quantity: number, unit: string): string {
  return `${quantity} ${unit}${quantity === 1 ? '' : 's'}`;
}
