// The frame's pure rules: which mode a path is drawn in, which navigation items a user sees,
// which header entry a path matches and which actions it offers, the greeting by hour.

export type PageMode = 'pos' | 'settings' | 'createPO' | 'default';

export function pageModeOf(pathname: string): PageMode {
  if (pathname.startsWith('/pos')) return 'pos';
  if (pathname.startsWith('/settings')) return 'settings';
  if (pathname.startsWith('/procurement/new')) return 'createPO';
  return 'default';
}

export interface NavItem {
  name: string;
  path: string;
  tooltip?: string;
}

export interface NavViewer {
  isManager: boolean;
  storeType: string;
}

const TOOLTIPS: Record<string, string> = {
  '/prescriptions': 'Manage prescription queues and fulfillments',
  '/procurement': 'Manage purchase orders and vendor relations',
  '/expenses': 'Track store expenses and cash flow',
  '/reports': 'View detailed analytics and performance reports',
};

const item = (name: string, path: string): NavItem => (TOOLTIPS[path] ? { name, path, tooltip: TOOLTIPS[path] } : { name, path });

/** The sidebar's items, in order, for this viewer. */
export function sidebarItems({ isManager, storeType }: NavViewer): NavItem[] {
  const items = [item('Dashboard', '/dashboard'), item('Inventory', '/inventory'), item('Point of Sale', '/pos')];
  if (storeType === 'pharmacy') items.push(item('Prescriptions', '/prescriptions'));
  items.push(item('Customers', '/customers'));
  if (isManager) {
    items.push(item('Procurement', '/procurement'), item('Expenses', '/expenses'), item('Reports', '/reports'), item('Activity Log', '/activity-log'));
    items.push(item('Settings', '/settings'));
  } else {
    items.push(item('Expenses', '/expenses'), item('Daily Close', '/reports?tab=daily_close'));
  }
  return items;
}

/** What the More drawer lists before the user-menu actions. */
export function moreDrawerItems({ isManager, storeType }: NavViewer): NavItem[] {
  const items: NavItem[] = [];
  if (storeType === 'pharmacy') items.push(item('Prescriptions', '/prescriptions'));
  if (isManager) {
    items.push(item('Procurement', '/procurement'), item('Expenses', '/expenses'), item('Reports', '/reports'));
    items.push(item('Activity Log', '/activity-log'), item('Settings', '/settings'));
  } else {
    items.push(item('Expenses', '/expenses'));
  }
  return items;
}

export const BOTTOM_BAR_PATHS = ['/dashboard', '/inventory', '/pos', '/customers'] as const;

/** An item is active when the path begins with the item's path without its query. */
export function isItemActive(pathname: string, itemPath: string): boolean {
  return pathname.startsWith(itemPath.split('?')[0]!);
}

export function isMoreActive(pathname: string): boolean {
  return !BOTTOM_BAR_PATHS.some((path) => pathname.startsWith(path));
}

/** The element id the tour points at: "tour-nav" and the path with "/" turned into "-". */
export function tourNavId(path: string): string {
  return `tour-nav${path.split('?')[0]!.replace(/\//g, '-')}`;
}

export function inventoryBadge(count: number): string | null {
  if (!Number.isFinite(count) || count <= 0) return null;
  return count > 99 ? '99+' : String(Math.trunc(count));
}

export interface HeaderAction {
  label: string;
  to: string;
  adminOnly?: boolean;
  allowSalesStaff?: boolean;
  permission?: string;
  requiresIsAdmin?: boolean;
  requiresSeveralStores?: boolean;
  fallback?: HeaderAction;
}

export interface HeaderEntry {
  path: string;
  title: string;
  description: string;
  primary?: HeaderAction;
  secondary?: HeaderAction;
}

export const START_AUDIT_PATH = '/inventory/audits';
const startAudit: HeaderAction = { label: 'Start Audit', to: START_AUDIT_PATH, adminOnly: true };
const addProduct: HeaderAction = { label: 'Add Product', to: '/inventory/catalog?action=add', adminOnly: true };

// Searched in order; the first entry whose path is a prefix of the current path wins.
export const HEADER_REGISTRY: readonly HeaderEntry[] = [
  { path: '/dashboard', title: 'Dashboard', description: "Your store's daily overview.", primary: { label: 'New Sale', to: '/pos' } },
  {
    path: '/inventory/catalog',
    title: 'Product Catalog',
    description: "Manage your pharmacy's core product database and pricing.",
    primary: addProduct,
    secondary: startAudit,
  },
  {
    path: '/inventory/services',
    title: 'Services Catalog',
    description: 'Manage walk-in spa, styling, clinic, or repair services.',
    primary: { label: 'Add Service', to: '/inventory/services?action=add', adminOnly: true },
  },
  {
    path: '/inventory/overview',
    title: 'Inventory Dashboard',
    description: 'Overview of your inventory health and metrics.',
    primary: addProduct,
    secondary: startAudit,
  },
  {
    path: '/inventory/adjustments',
    title: 'Stock Adjustments',
    description: 'Every stock correction made outside a sale, purchase, or transfer.',
    primary: { label: 'Adjust Stock', to: '/inventory/adjustments?action=create', permission: 'adjust_stock_counts' },
    secondary: startAudit,
  },
  {
    path: '/inventory/ledger',
    title: 'Stock Movements',
    description: 'Full audit trail of every stock movement: sales, receipts, and adjustments.',
    primary: {
      label: 'Transfer Stock',
      to: '/inventory/ledger?action=transfer',
      adminOnly: true,
      requiresIsAdmin: true,
      requiresSeveralStores: true,
      fallback: addProduct,
    },
    secondary: startAudit,
  },
  {
    path: '/inventory',
    title: 'Inventory Dashboard',
    description: 'Overview of your inventory health and metrics.',
    primary: addProduct,
    secondary: startAudit,
  },
  {
    path: '/customers',
    title: 'Customer Management',
    description: 'View and manage customer profiles, credit, and history.',
    primary: { label: 'Add Customer', to: '/customers?action=add', permission: 'manage_customers' },
  },
  {
    path: '/prescriptions',
    title: 'Prescription Management',
    description: 'Track and fulfill patient prescriptions securely.',
    primary: { label: 'New Prescription', to: '/prescriptions?action=add', permission: 'manage_prescriptions' },
  },
  {
    path: '/procurement/vendors',
    title: 'Vendors & Suppliers',
    description: 'Manage supplier directory and view debt.',
    primary: { label: 'Add Supplier', to: '/procurement/vendors?action=add', adminOnly: true, permission: 'manage_suppliers' },
  },
  {
    path: '/procurement/requests',
    title: 'Requested Products',
    description: 'View and manage products requested by staff or customers.',
    primary: { label: 'Request Product', to: '/procurement/requests?action=add', adminOnly: true },
  },
  { path: '/procurement/new', title: 'Create Purchase Order', description: 'Make new purchase orders.' },
  {
    path: '/procurement',
    title: 'Procurement',
    description: 'Manage suppliers, create purchase orders, and track deliveries.',
    primary: { label: 'Create Order', to: '/procurement/new', adminOnly: true, permission: 'manage_purchase_orders' },
  },
  {
    path: '/expenses',
    title: 'Expenses',
    description: "Track and manage your pharmacy's operational expenses.",
    primary: { label: 'Add Expense', to: '/expenses?action=add', adminOnly: true, allowSalesStaff: true, permission: 'record_expenses' },
  },
  { path: '/reports', title: 'Reporting Center', description: 'View performance metrics and generate detailed reports.' },
];

export function matchHeaderEntry(pathname: string): HeaderEntry | null {
  return HEADER_REGISTRY.find((entry) => pathname.startsWith(entry.path)) ?? null;
}

export interface ActionViewer {
  isAdmin: boolean;
  canManageStockBatch: boolean;
  role: string | null;
  hasPermission(key: string): boolean;
  /** More than one store in the store provider's list. */
  hasSeveralStores: boolean;
}

/** The primary action shown for the entry, the fallback when the viewer lacks what it needs, or null. */
export function primaryActionFor(entry: HeaderEntry | null, viewer: ActionViewer): HeaderAction | null {
  const action = entry?.primary;
  if (!action) return null;
  if (action.permission && !viewer.hasPermission(action.permission)) return null;
  const allowed = !action.adminOnly || viewer.canManageStockBatch || (action.allowSalesStaff === true && viewer.role === 'sales_staff');
  if (!allowed) return null;
  if ((action.requiresIsAdmin && !viewer.isAdmin) || (action.requiresSeveralStores && !viewer.hasSeveralStores)) {
    return action.fallback ?? null;
  }
  return action;
}

export function secondaryActionFor(entry: HeaderEntry | null, viewer: ActionViewer): HeaderAction | null {
  const action = entry?.secondary;
  if (!action) return null;
  return !action.adminOnly || viewer.hasPermission('perform_stock_audit') ? action : null;
}

/** "Good morning," before 12, "Good noon," at 12, "Good afternoon," before 17, "Good evening," after. */
export function greetingFor(hour: number): string {
  if (hour < 12) return 'Good morning,';
  if (hour === 12) return 'Good noon,';
  if (hour < 17) return 'Good afternoon,';
  return 'Good evening,';
}

export function isGreetingPath(pathname: string): boolean {
  return pathname === '/' || pathname === '/dashboard';
}

/** First letters of first and last name, "U" when both are empty. */
export function userInitials(first: string | null | undefined, last: string | null | undefined): string {
  const text = `${(first ?? '').trim().charAt(0)}${(last ?? '').trim().charAt(0)}`.toUpperCase();
  return text || 'U';
}

export type ExitKind = 'switch' | 'logout';

export interface ExitDialogText {
  title: string;
  paragraphs: string[];
  confirmLabel: string;
  destructive: boolean;
}

export const CYCLE_COUNT_PARAGRAPH =
  'A cycle count is in progress. It is saved on this device and opens where you left off when you, or a colleague, sign back in here. If this till was online while counting, the counted rows are also held in the store\'s cloud count session, so another till can take the count over from Cycle Count. Rows counted offline only reach that session once this till is back online with Cycle Count open. Nothing changes stock until the count is submitted.';

export function pendingSentence(count: number): string {
  return `You have ${count} offline transaction${count > 1 ? 's' : ''} pending sync. If you log out now, another user logging into this device will sync them on their account.`;
}

/** What the exit dialog says; null when nothing needs asking. */
export function exitDialogText(kind: ExitKind, pendingCount: number, countInProgress: boolean): ExitDialogText | null {
  const pending = kind === 'logout' && pendingCount > 0;
  if (!pending && !countInProgress) return null;
  const paragraphs: string[] = [];
  if (countInProgress) paragraphs.push(CYCLE_COUNT_PARAGRAPH);
  if (pending) paragraphs.push(pendingSentence(pendingCount));
  if (kind === 'switch') return { title: 'Cycle count in progress', paragraphs, confirmLabel: 'Switch account', destructive: false };
  if (pending) return { title: 'Unsynced Changes Detected', paragraphs, confirmLabel: 'Sign Out Anyway', destructive: true };
  return { title: 'Cycle count in progress', paragraphs, confirmLabel: 'Sign out', destructive: false };
}

export interface SwitchWarning {
  title: string;
  description: string;
}

/** The question before leaving a store with unfinished local work; null when there is none. */
export function storeSwitchWarning(hasAudit: boolean, hasAdjustment: boolean, storeName: string | null | undefined): SwitchWarning | null {
  if (!hasAudit && !hasAdjustment) return null;
  const store = storeName && storeName.trim() ? storeName : 'this store';
  const what = hasAudit && hasAdjustment ? 'stock audit and adjustment' : hasAudit ? 'stock audit' : 'stock adjustment';
  const title = hasAudit && hasAdjustment ? 'Work in Progress' : hasAudit ? 'Stock Audit in Progress' : 'Stock Adjustment in Progress';
  return {
    title,
    description: `You have an unfinished ${what} in progress for ${store}. Your in-progress work stays saved locally on this device and will be waiting when you return.`,
  };
}
