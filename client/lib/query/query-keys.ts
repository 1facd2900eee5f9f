// Every cached read's key: its parts, then the active store and current user, with the tables
// it reads in `meta.tables`, so a write invalidates exactly the reads it could have changed
// and no store ever sees another store's cached rows.
import { NO_SCOPE, tableQuery, type QueryScope, type TableQuery } from './keys';

let currentScope: QueryScope = NO_SCOPE;

/** Set when the active store or the signed-in user changes. */
export function setQueryScope(scope: QueryScope): void {
  currentScope = { ...scope };
}

export function getQueryScope(): QueryScope {
  return currentScope;
}

export interface DayRange {
  from?: string;
  to?: string;
}

const key = (parts: readonly unknown[], tables: readonly string[]): TableQuery => tableQuery(parts, tables, currentScope);
const orAll = (value: unknown) => (value === undefined || value === null || value === '' ? 'all' : value);
const orEmpty = (value: unknown) => (value === undefined || value === null ? '' : value);

const STOCK = ['stock_batches', 'products'] as const;

// The badge's read covers every batch; at a busy till it waits for a pause between sales.
const BADGE_QUIET_MS = 5000;
const quietAfterWrites = (query: TableQuery, ms: number): TableQuery => ({
  ...query,
  meta: { ...query.meta, refreshAfterQuietMs: ms },
});

export const queryKeys = {
  products: {
    all: () => key(['products'], ['products']),
    list: () => key(['products', 'list'], ['products']),
    withDetails: () => key(['productsWithDetails'], ['products', 'categories', 'stock_batches']),
    detail: (id: string) => key(['products', 'detail', id], ['products']),
    basicInfo: (id: string) => key(['products', 'basicInfo', id], ['products']),
    history: (id: string, range: unknown) => key(['productHistory', id, range], ['audit_logs', 'stock_movements', 'stock_batches']),
    batches: (id: string) => key(['productBatches', id], ['stock_batches']),
    creator: (id: string) => key(['productCreator', id], ['audit_logs']),
    deletionBlockers: (id: string) =>
      key(['productDeletionBlockers', id], ['stock_batches', 'purchase_orders', 'purchase_order_items']),
  },
  categories: {
    list: () => key(['categoryList'], ['categories']),
  },
  stockBatches: {
    expiring: (days: number) => key(['expiringBatches', days], STOCK),
    overview: () => key(['stockOverviewData'], ['products', 'stock_batches']),
    stats: (x: unknown) => key(['stockBatchStats', x], STOCK),
    /** The frame's badge: the same figures, read again only in a pause between writes. */
    badgeStats: (x: unknown) => quietAfterWrites(key(['stockBatchBadgeStats', x], STOCK), BADGE_QUIET_MS),
    mom: () => key(['stockMoM'], ['stock_movements', 'stock_batches']),
    available: () => key(['availableStockBatches'], STOCK),
    forProduct: (id: string) => key(['availableStockBatches', id], STOCK),
    lowStockAlerts: () => key(['lowStockAlerts'], STOCK),
    expiryAlerts: () => key(['expiryAlerts'], STOCK),
    oversoldAlerts: () => key(['oversoldAlerts'], ['stock_movements', 'products']),
    batchDeficits: () => key(['batchDeficits'], ['stock_movements', 'stock_batches', 'products']),
    outstandingBackorders: (ids?: readonly string[]) =>
      key(['outstandingBackorders', ids && ids.length > 0 ? ids.join(',') : 'all'], ['stock_movements', 'products']),
  },
  stockAudits: {
    all: () => key(['stock_audits'], ['stock_audits']),
  },
  stockAdjustments: {
    list: (range: DayRange, flag: unknown) => key(['stockAdjustmentsLedger', range.from, range.to, Boolean(flag)], ['stock_movements']),
  },
  stockMovements: {
    list: (range: DayRange, flag: unknown) => key(['stockMovementsLedger', range.from, range.to, Boolean(flag)], ['stock_movements']),
  },
  sales: {
    recent: (x: unknown, range: DayRange) => key(['recentSales', x, range.from, range.to], ['sales']),
    recentlySoldIds: () => key(['recentlySoldIds'], ['sale_items']),
    commonlySoldIds: () => key(['commonlySoldIds'], ['sale_items']),
    saleItems: (id: string) => key(['saleItems', id], ['sale_items']),
    transactionDetails: (id: string) =>
      key(['transactionDetails', id], ['sale_items', 'returns', 'sale_services', 'return_services']),
    fastMovers: () => key(['fastMovers'], ['sales', 'sale_items', 'products']),
  },
  purchaseOrders: {
    all: (x: unknown) => key(['purchase_orders', x], ['purchase_orders']),
    detail: (id: string) => key(['purchase_order_details', id], ['purchase_orders', 'purchase_order_items']),
    detailItems: (id: string) => key(['purchase_order_detail_items', id], ['purchase_order_items']),
    droppedReceiptSignal: (id: string) => key(['purchase_order_dropped_receipt', id], ['purchase_order_items']),
  },
  requestedProducts: {
    all: () => key(['requested_products'], ['requested_products']),
  },
  suppliers: {
    all: () => key(['suppliers'], ['suppliers', 'purchase_orders']),
  },
  procurement: {
    suppliersForPO: () => key(['procurementSuppliersForPO'], ['suppliers']),
    productsForPO: () => key(['procurementProductsForPO'], ['products', 'stock_batches']),
  },
  customers: {
    all: () => key(['customers'], ['customers']),
    transactions: (id: string, range: DayRange) => key(['customerTransactions', id, range.from, range.to], ['sales', 'sale_items']),
    posList: () => key(['posCustomers'], ['customers']),
    byId: (id: string) => key(['customerById', id], ['customers']),
  },
  reseller: {
    commissionList: () => key(['resellerCommission', 'list'], ['sales', 'customers']),
    commissionPendingTotal: () => key(['resellerCommission', 'pendingTotal'], ['sales']),
  },
  expenses: {
    all: () => key(['expenses'], ['expenses']),
    page: (a?: unknown, b?: unknown, c?: unknown, d?: unknown, e?: unknown, f?: unknown) =>
      key(['expenses', 'page', orAll(a), b, orEmpty(c), d === undefined || d === null ? 'All' : d, orEmpty(e), orEmpty(f)], [
        'expenses',
      ]),
    lifetimeTotal: (x?: unknown) => key(['expenses', 'lifetimeTotal', orAll(x)], ['expenses']),
    monthStats: (x: unknown, y: unknown, z: unknown) => key(['expenses', 'monthStats', orAll(x), y, z], ['expenses']),
  },
  prescriptions: {
    all: () => key(['prescriptions'], ['prescriptions']),
    detailItems: (id: string) => key(['prescription_detail_items', id], ['prescription_items']),
  },
  heldTransactions: {
    all: () => key(['held_transactions'], ['held_transactions']),
    count: () => key(['heldTransactionsCount'], ['held_transactions']),
  },
  onlineOrders: {
    all: () => key(['online_orders'], []),
  },
  paymentAccounts: {
    all: (x: unknown) => key(['paymentAccounts', x], ['payment_accounts']),
  },
  staff: {
    count: () => key(['staffCount'], ['users']),
    users: (x?: unknown) => key(['users', orAll(x)], ['users', 'permission_groups']),
    deleted: (x?: unknown) => key(['users', 'deleted', orAll(x)], ['users', 'permission_groups']),
  },
  sync: {
    queueCount: () => key(['syncQueueCount'], ['_sync_queue']),
    queueBreakdown: () => key(['syncQueueBreakdown'], ['_sync_queue']),
    peerFreshness: () => key(['syncPeerFreshness'], []),
  },
  stores: {
    profile: (id: string) => key(['storeProfile', id], ['stores']),
    all: (x: unknown) => key(['allStores', x], ['stores']),
  },
  broadcasts: {
    all: (x: unknown) => key(['broadcasts', x], []),
  },
  notifications: {
    all: (x: unknown) => key(['cloudNotifications', x], []),
  },
  loyalty: {
    tiers: () => key(['loyalty_tiers'], ['loyalty_tiers']),
    redemptionOptions: () => key(['loyalty_redemption_options'], ['loyalty_redemption_options']),
    customerLedger: (id: string) => key(['loyalty_transactions', id], ['loyalty_transactions']),
  },
  pos: {
    products: () => key(['posProducts'], ['products', 'categories', 'stock_batches']),
    /** The till screen's own list: the catalogue and the rows re-read after its own sales. */
    tillProducts: () => key(['posTillProducts'], ['products', 'categories', 'stock_batches']),
  },
  setup: {
    totalRecordCount: () => key(['setupData', 'totalRecordCount'], ['products', 'sales']),
  },
  dashboard: {
    overview: (x: unknown, today: string) =>
      key(['dashboardOverviewData', x, today], [
        'sales', 'returns', 'stock_movements', 'purchase_orders', 'expenses', 'prescriptions', 'products',
      ]),
  },
  bi: {
    metrics: (a: unknown, b: unknown, c: unknown, d: unknown) =>
      key(['biMetrics', a, b, c, d], ['sales', 'sale_items', 'returns', 'return_items', 'expenses', 'customers', 'stock_batches']),
    purchasePatterns: (a: unknown, b: unknown, c: unknown) =>
      key(['purchasePatterns', a, b, c], ['sales', 'sale_items', 'products', 'categories']),
    monthlySales: (a: unknown, b: unknown, c: unknown) =>
      key(['advancedMonthlySalesData', a, b, c], ['sales', 'returns', 'expenses']),
  },
  dailyClose: {
    data: (day: string) => key(['dailyCloseData', day], ['sales', 'sale_items', 'returns', 'return_items']),
    cashExpenses: (day: string) => key(['dailyCloseCashExpenses', day], ['expenses']),
    dayExpenses: (day: string) => key(['dailyCloseDayExpenses', day], ['expenses']),
  },
  activityLog: {
    list: (x: unknown) => key(['activityLog', x], ['audit_logs']),
    actions: (x?: unknown) => key(['activityLogActions', orAll(x)], ['audit_logs']),
    users: (x?: unknown) => key(['activityLogUsers', orAll(x)], ['audit_logs', 'users']),
  },
  account: {
    currentUser: () => key(['currentUser'], []),
    sessions: () => key(['accountSessions'], []),
  },
  fleet: {
    stats: () => key(['fleetStats'], []),
    widgetSnapshot: () => key(['widgetSnapshot'], []),
  },
  accountManager: {
    show: () => key(['accountManager'], []),
  },
  services: {
    all: () => key(['services'], ['services']),
    list: () => key(['services', 'list'], ['services']),
    detail: (id: string) => key(['services', 'detail', id], ['services']),
    /** The active services the till sells in a store. */
    pos: (storeId: string | null) => key(['services', 'pos', storeId], ['services']),
  },
};
