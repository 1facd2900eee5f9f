// Which edits and actions a user gets on the catalogue, from their permission keys.

export interface CatalogPermissions {
  manageProducts: boolean;
  editProductPrice: boolean;
  adjustStockCounts: boolean;
  viewStockQuantities: boolean;
  viewCostFields: boolean;
  printProductLabels: boolean;
  deleteProducts: boolean;
  manageStaff: boolean;
  role: string | null;
}

export const CATALOG_PERMISSION_KEYS = [
  'manage_products',
  'edit_product_price',
  'adjust_stock_counts',
  'view_stock_quantities',
  'view_cost_fields',
  'print_product_labels',
  'delete_products',
  'manage_staff',
] as const;

export interface InlineEdits {
  category: boolean;
  sellingPrice: boolean;
  reorderLevel: boolean;
  stock: boolean;
}

export function inlineEdits(p: CatalogPermissions): InlineEdits {
  return {
    category: p.manageProducts,
    sellingPrice: p.manageProducts && p.editProductPrice,
    reorderLevel: p.manageProducts,
    stock: p.manageProducts && p.adjustStockCounts,
  };
}

/** Stock figures rather than words: the right to see quantities, or to count them. */
export function seesStockFigures(p: CatalogPermissions): boolean {
  return p.viewStockQuantities || p.adjustStockCounts;
}

export interface RowActionState {
  label: string;
  disabled: boolean;
  note?: string;
  hint?: string;
}

export function rowActionStates(p: CatalogPermissions): { printLabel: RowActionState; delete: RowActionState } {
  return {
    printLabel: p.printProductLabels
      ? { label: 'Print barcode label', disabled: false }
      : {
          label: 'Print barcode label',
          disabled: true,
          note: 'Needs the “Print Product Labels” permission',
          hint: 'You don\'t have permission to print product labels. Ask an admin for the “Print Product Labels” permission.',
        },
    delete: p.deleteProducts
      ? { label: 'Delete product', disabled: false }
      : {
          label: 'Delete product',
          disabled: true,
          note: 'Needs the “Delete Products” permission',
          hint: 'You don\'t have permission to delete products. Ask an admin for the “Delete Products” permission.',
        },
  };
}

export type ToolbarAction = 'printLabels' | 'import' | 'export' | 'online' | 'manage';

/** The wide toolbar's actions, in their order; a narrow screen has only the search and the pills. */
export function toolbarActions(p: CatalogPermissions, options: { wide: boolean; onlineShop: boolean }): ToolbarAction[] {
  if (!options.wide) return [];
  const actions: ToolbarAction[] = [];
  if (p.printProductLabels) actions.push('printLabels');
  if (p.manageProducts) {
    actions.push('import', 'export');
    if (options.onlineShop) actions.push('online');
    actions.push('manage');
  }
  return actions;
}

/** What the toolbar's actions work on: the listed products, in order, while a search or filter is on. */
export function productsForActions<T>(all: readonly T[], listed: readonly T[], narrowed: boolean): readonly T[] {
  return narrowed ? listed : all;
}

export type EmptyCatalogAction = 'createPurchaseOrder' | 'requestProduct' | null;

export function emptyCatalogAction(p: CatalogPermissions): EmptyCatalogAction {
  if (p.manageStaff) return 'createPurchaseOrder';
  if (p.role === 'auditor') return null;
  return 'requestProduct';
}
