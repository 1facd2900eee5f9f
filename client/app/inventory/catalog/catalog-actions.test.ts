import { describe, expect, it } from 'vitest';
import { emptyCatalogAction, inlineEdits, productsForActions, rowActionStates, toolbarActions, type CatalogPermissions } from './catalog-actions';

const none: CatalogPermissions = {
  manageProducts: false,
  editProductPrice: false,
  adjustStockCounts: false,
  viewStockQuantities: false,
  viewCostFields: false,
  printProductLabels: false,
  deleteProducts: false,
  manageStaff: false,
  role: 'cashier',
};

describe('catalogue permissions', () => {
  it.each([
    [{}, { category: false, sellingPrice: false, reorderLevel: false, stock: false }],
    [{ editProductPrice: true, adjustStockCounts: true }, { category: false, sellingPrice: false, reorderLevel: false, stock: false }],
    [{ manageProducts: true }, { category: true, sellingPrice: false, reorderLevel: true, stock: false }],
    [{ manageProducts: true, editProductPrice: true, adjustStockCounts: true }, { category: true, sellingPrice: true, reorderLevel: true, stock: true }],
  ])('inline edits for %j', (granted, edits) => {
    expect(inlineEdits({ ...none, ...granted })).toEqual(edits);
  });

  it('disables row actions with their notes and hints', () => {
    const states = rowActionStates(none);
    expect(states.delete).toEqual({
      label: 'Delete product',
      disabled: true,
      note: 'Needs the “Delete Products” permission',
      hint: "You don't have permission to delete products. Ask an admin for the “Delete Products” permission.",
    });
    expect(states.printLabel.note).toBe('Needs the “Print Product Labels” permission');
    expect(rowActionStates({ ...none, deleteProducts: true }).delete.disabled).toBe(false);
  });

  it.each([
    [{}, true, false, []],
    [{ printProductLabels: true, manageProducts: true }, false, true, []],
    [{ printProductLabels: true }, true, true, ['printLabels']],
    [{ manageProducts: true }, true, false, ['import', 'export', 'manage']],
    [{ manageProducts: true, printProductLabels: true }, true, true, ['printLabels', 'import', 'export', 'online', 'manage']],
  ])('toolbar for %j (wide %s, online shop %s)', (granted, wide, onlineShop, actions) => {
    expect(toolbarActions({ ...none, ...granted }, { wide, onlineShop })).toEqual(actions);
  });

  it('hands the listed products over in order while narrowed', () => {
    const all = ['a', 'b', 'c'];
    expect(productsForActions(all, ['c', 'a'], true)).toEqual(['c', 'a']);
    expect(productsForActions(all, ['c', 'a'], false)).toBe(all);
  });

  it.each([
    [{ manageStaff: true }, 'createPurchaseOrder'],
    [{ role: 'auditor' }, null],
    [{}, 'requestProduct'],
  ])('the empty catalogue offers %j', (granted, action) => {
    expect(emptyCatalogAction({ ...none, ...granted })).toBe(action);
  });
});
