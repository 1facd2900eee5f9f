import { describe, expect, it } from 'vitest';
import {
  exitDialogText,
  greetingFor,
  inventoryBadge,
  isItemActive,
  isMoreActive,
  matchHeaderEntry,
  moreDrawerItems,
  pageModeOf,
  primaryActionFor,
  secondaryActionFor,
  sidebarItems,
  storeSwitchWarning,
  tourNavId,
  userInitials,
  type ActionViewer,
} from './rules';
import { swipeOutcome } from './swipe';

describe('page header registry', () => {
  it.each([
    ['/dashboard', 'Dashboard'],
    ['/inventory/catalog', 'Product Catalog'],
    ['/inventory/catalog/x', 'Product Catalog'],
    ['/inventory/services', 'Services Catalog'],
    ['/inventory/ledger', 'Stock Movements'],
    ['/inventory', 'Inventory Dashboard'],
    ['/inventory/anything-else', 'Inventory Dashboard'],
    ['/procurement/vendors', 'Vendors & Suppliers'],
    ['/procurement/vendors/12', 'Vendors & Suppliers'],
    ['/procurement/new', 'Create Purchase Order'],
    ['/procurement', 'Procurement'],
    ['/procurement/orders/7', 'Procurement'],
    ['/reports', 'Reporting Center'],
  ])('%s matches "%s"', (path, title) => {
    expect(matchHeaderEntry(path)?.title).toBe(title);
  });

  it.each(['/help', '/activity-log', '/pos', '/settings/cloud'])('%s has no entry', (path) => {
    expect(matchHeaderEntry(path)).toBeNull();
  });
});

const viewer = (over: Partial<ActionViewer> & { keys?: string[] } = {}): ActionViewer => ({
  isAdmin: false,
  canManageStockBatch: false,
  role: 'sales_staff',
  hasSeveralStores: false,
  hasPermission: (key) => (over.keys ?? []).includes(key),
  ...over,
});

describe('primary and secondary actions', () => {
  const admin = { isAdmin: true, canManageStockBatch: true, role: 'admin', keys: ['perform_stock_audit', 'record_expenses', 'manage_customers'] };
  const manager = { isAdmin: false, canManageStockBatch: true, role: 'manager', keys: ['perform_stock_audit'] };
  it.each([
    ['/dashboard', viewer(), 'New Sale'],
    ['/expenses', viewer({ keys: ['record_expenses'] }), 'Add Expense'],
    ['/expenses', viewer(), null],
    ['/expenses', viewer({ role: 'cashier', keys: ['record_expenses'] }), null],
    ['/inventory/ledger', viewer({ ...admin, hasSeveralStores: true }), 'Transfer Stock'],
    ['/inventory/ledger', viewer({ ...admin, hasSeveralStores: false }), 'Add Product'],
    ['/inventory/ledger', viewer({ ...manager, hasSeveralStores: true }), 'Add Product'],
    ['/inventory/ledger', viewer({ keys: ['perform_stock_audit'] }), null],
    ['/inventory/catalog', viewer(manager), 'Add Product'],
    ['/inventory/catalog', viewer(), null],
    ['/customers', viewer({ keys: ['manage_customers'] }), 'Add Customer'],
    ['/customers', viewer(admin), 'Add Customer'],
    ['/procurement/vendors', viewer(manager), null],
    ['/procurement/vendors', viewer({ ...manager, keys: ['manage_suppliers'] }), 'Add Supplier'],
    ['/procurement/new', viewer(admin), null],
    ['/reports', viewer(admin), null],
  ])('%s for %o → %s', (path, who, label) => {
    expect(primaryActionFor(matchHeaderEntry(path), who)?.label ?? null).toBe(label);
  });

  it('"Start Audit" needs perform_stock_audit and points at the audits page', () => {
    const entry = matchHeaderEntry('/inventory');
    expect(secondaryActionFor(entry, viewer({ keys: ['perform_stock_audit'] }))).toMatchObject({ label: 'Start Audit', to: '/inventory/audits' });
    expect(secondaryActionFor(entry, viewer({ canManageStockBatch: true }))).toBeNull();
  });
});

describe('greeting by hour', () => {
  it.each([
    [0, 'Good morning,'],
    [11, 'Good morning,'],
    [12, 'Good noon,'],
    [13, 'Good afternoon,'],
    [16, 'Good afternoon,'],
    [17, 'Good evening,'],
    [23, 'Good evening,'],
  ])('%i h → %s', (hour, text) => expect(greetingFor(hour)).toBe(text));
});

describe('navigation', () => {
  it('modes come from the path', () => {
    expect(['/pos', '/pos/x', '/settings/data', '/procurement/new', '/procurement', '/dashboard'].map(pageModeOf)).toEqual([
      'pos', 'pos', 'settings', 'createPO', 'default', 'default',
    ]);
  });

  it('a manager of a pharmacy sees every item; a cashier of a shop sees Expenses and Daily Close', () => {
    expect(sidebarItems({ isManager: true, storeType: 'pharmacy' }).map((i) => i.name)).toEqual([
      'Dashboard', 'Inventory', 'Point of Sale', 'Prescriptions', 'Customers', 'Procurement', 'Expenses', 'Reports', 'Activity Log', 'Settings',
    ]);
    expect(sidebarItems({ isManager: false, storeType: 'retail' }).map((i) => i.path)).toEqual([
      '/dashboard', '/inventory', '/pos', '/customers', '/expenses', '/reports?tab=daily_close',
    ]);
    expect(moreDrawerItems({ isManager: false, storeType: 'pharmacy' }).map((i) => i.name)).toEqual(['Prescriptions', 'Expenses']);
  });

  it('activity ignores the query; More is active off the four bar paths', () => {
    expect(isItemActive('/reports', '/reports?tab=daily_close')).toBe(true);
    expect(isMoreActive('/inventory/catalog')).toBe(false);
    expect(isMoreActive('/expenses')).toBe(true);
  });

  it('tour ids, badge and initials', () => {
    expect(tourNavId('/activity-log')).toBe('tour-nav-activity-log');
    expect(tourNavId('/reports?tab=daily_close')).toBe('tour-nav-reports');
    expect([0, 5, 99, 100, 5000].map(inventoryBadge)).toEqual([null, '5', '99', '99+', '99+']);
    expect([userInitials('ada', 'obi'), userInitials('', null), userInitials(null, 'Obi')]).toEqual(['AO', 'U', 'O']);
  });
});

describe('exit dialog', () => {
  it.each([
    ['logout', 1, false, 'Unsynced Changes Detected', ['You have 1 offline transaction pending sync. If you log out now, another user logging into this device will sync them on their account.'], 'Sign Out Anyway'],
    ['logout', 3, false, 'Unsynced Changes Detected', ['You have 3 offline transactions pending sync. If you log out now, another user logging into this device will sync them on their account.'], 'Sign Out Anyway'],
    ['logout', 0, true, 'Cycle count in progress', ['count'], 'Sign out'],
    ['logout', 2, true, 'Unsynced Changes Detected', ['count', 'pending'], 'Sign Out Anyway'],
    ['switch', 0, true, 'Cycle count in progress', ['count'], 'Switch account'],
  ] as const)('%s with %i pending, count %s', (kind, pending, counting, title, paragraphs, confirm) => {
    const text = exitDialogText(kind, pending, counting)!;
    expect(text.title).toBe(title);
    expect(text.confirmLabel).toBe(confirm);
    expect(text.paragraphs).toHaveLength(paragraphs.length);
    if (paragraphs[0] !== 'count') expect(text.paragraphs).toEqual(paragraphs);
    else expect(text.paragraphs[0]).toMatch(/^A cycle count is in progress\./);
  });

  it('nothing to ask: no dialog, and a switch never asks about pending rows', () => {
    expect(exitDialogText('logout', 0, false)).toBeNull();
    expect(exitDialogText('switch', 9, false)).toBeNull();
  });
});

describe('store switch warning', () => {
  it.each([
    [true, true, 'Main', 'Work in Progress', 'stock audit and adjustment', 'Main'],
    [true, false, '', 'Stock Audit in Progress', 'stock audit', 'this store'],
    [false, true, null, 'Stock Adjustment in Progress', 'stock adjustment', 'this store'],
  ])('audit %s adjustment %s', (audit, adjustment, name, title, what, store) => {
    expect(storeSwitchWarning(audit, adjustment, name)).toEqual({
      title,
      description: `You have an unfinished ${what} in progress for ${store}. Your in-progress work stays saved locally on this device and will be waiting when you return.`,
    });
  });
  it('no local work: no question', () => expect(storeSwitchWarning(false, false, 'Main')).toBeNull());
});

describe('swipe', () => {
  it.each([
    ['/inventory', 80, 10, { kind: 'navigate', to: '/dashboard', direction: 'right' }],
    ['/inventory/catalog', -80, 10, { kind: 'navigate', to: '/pos', direction: 'left' }],
    ['/dashboard', 80, 0, null],
    ['/customers', -80, 0, { kind: 'more' }],
    ['/pos', 50, 0, null],
    ['/pos', 51, 0, { kind: 'navigate', to: '/inventory', direction: 'right' }],
    ['/pos', 70, 90, null],
    ['/expenses', -80, 0, null],
  ])('%s dx %i dy %i', (path, dx, dy, outcome) => {
    expect(swipeOutcome(path, dx, dy)).toEqual(outcome);
  });
});
