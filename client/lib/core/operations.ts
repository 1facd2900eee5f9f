// The core's operations as the client calls them: positional arguments and the result.
// Names are the core's registered names exactly.
import type { InitDatabaseOptions } from './database-open';
import type { CartLine, DiscountType, PaymentMethod, PaymentSplit, ReceiptRecord } from './pure-ops';
import type {
  CommandResult,
  ConflictRecord,
  DeliveredAges,
  PreparedPush,
  PushAnswerOutcome,
  PushBatch,
  ShapedBatch,
  SyncCommand,
  SyncRun,
} from '../sync/push-types';

export interface RetirementVerdict {
  ok: boolean;
  reason: string;
}

export interface LegacySchemaDiagnosis {
  clean: boolean;
  findings: string[];
  retirable: {
    relaxPurchaseOrdersSupplierIdNullable: RetirementVerdict;
    backfillStoreIdOnLegacyRows: RetirementVerdict;
  };
}

export interface Paged<Row> {
  data: Row[];
  page: number;
  limit: number;
}

/** The store and first administrator a set-up writes; the PIN only as its bcrypt hash. */
export interface SetupStore {
  id: string | number;
  name: string;
}
export interface SetupAdmin {
  first_name: string;
  last_name: string;
  username: string;
  email?: string | null;
  pin: string;
}
export interface SetupRows {
  storeId: string;
  userId: string;
}

/** A row as the database holds it. */
export type Row = Record<string, unknown>;

export interface CustomerPick {
  id: string;
  first_name: string;
  last_name: string;
  phone: string;
  loyalty_points: number;
  outstanding_balance: number;
}

export interface RetentionMetrics {
  retentionRate: number;
  avgVisits: number;
  avgTransactionValue: number;
}

export interface LoyaltyReward {
  id: string;
  label: string;
  pointsCost: number;
  discountValue: number;
}

export interface WriteOptions {
  storeId?: string;
  action?: string;
  correlationId?: string;
  auditDetails?: Row;
}

/** A users row as sign-in reads it; `pin` is a bcrypt hash (or a legacy plain PIN). */
export interface UserCandidate {
  id: string;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  pin: string | null;
  role: string | null;
  store_id: string | null;
  permission_group_id: string | null;
  is_active: number | null;
  auto_lock_duration: number | null;
}

export interface LockoutState {
  locked: boolean;
  remainingMs: number;
}

export interface PermissionGroupAnswer {
  userId: string;
  id: string;
  permissions: string[];
}

export interface GrantScope {
  unrestricted: boolean;
  ownPermissions: string[];
}

export interface HeldPermissions {
  /** Store owners and super admins pass every check. */
  everyKey: boolean;
  keys: string[];
  grantScope: GrantScope;
}

export interface StorePermissionGroup {
  id: string;
  name: string;
  based_on_role: string;
  is_default: number;
  permissions: string[];
}

/** Where and on what a crash happened, as the page saw it. */
export interface CrashPage {
  url: string;
  userAgent: string;
  platform: string;
  timestamp: string;
  deviceId: string;
  deviceLabel: string;
  fingerprint: string;
}

/** A pull run's state between pages; the core hands it out and checks it when it comes back. */
export type PullState = Record<string, unknown>;

/** The server no longer serves the run's store to this device. */
export interface StoreRefusal {
  storeId: string;
  accessibleStores: Array<{ id: string; name: string }>;
  storeDeleted: boolean;
}

export interface IntegrityReport {
  checked: number;
  consistent: number;
  diverged: number;
  pending: number;
  unreconstructable: number;
  netUnitDelta: number;
  divergedBatches: Row[];
  unreconstructableBatches: Row[];
}

/** The support session a stock repair happens in (each field null without one). */
export interface RepairSession {
  admin_id: string | null;
  admin_email: string | null;
  session_id: string | null;
  device_id: string | null;
  store_id: string | null;
}

export interface SyncHealthState {
  gaps: Record<string, number>;
  nonImprovingCount: number;
}

export interface CoreOperations {
  initDatabase: { args: [options?: InitDatabaseOptions]; result: boolean };
  diagnoseLegacySchema: { args: []; result: LegacySchemaDiagnosis };
  setWriterRole: { args: [writer: boolean]; result: null };
  setCurrentUser: { args: [user: { id: string } | string | null]; result: null };
  setActiveStoreId: { args: [storeId: string | null]; result: null };
  getSystemConfig: { args: [key: string]; result: unknown };
  setSystemConfig: { args: [key: string, value: unknown]; result: unknown };
  setReadOnlyInspection: { args: [active: boolean]; result: null };

  insert: { args: [table: string, row: Row, options?: WriteOptions]; result: string };
  update: { args: [table: string, id: string, changes: Row, options?: WriteOptions]; result: null };
  softDelete: { args: [table: string, id: string, options?: WriteOptions]; result: null };
  remove: { args: [table: string, id: string, options?: WriteOptions]; result: null };
  logAction: {
    args: [action: string, tableName: string, recordId: string | null, details: unknown, storeId?: string | null,
      correlationId?: string | null, userId?: string | null];
    result: null;
  };
  getPendingSyncItems: { args: [all?: boolean]; result: Row[] };
  markSynced: { args: [queueIds: number[], rows?: Array<{ table_name: string; record_id: string }>]; result: null };
  recordSyncFailure: { args: [queueId: number, error: unknown, forceReport?: boolean]; result: null };
  markConflictSettled: { args: [table: string, recordId: string]; result: null };
  generateId: { args: []; result: string };
  generateShortId: { args: []; result: string };
  isUuid: { args: [value: unknown]; result: boolean };

  /** Pure: answered by the page's own copy of the core too. Lines keep every field they carry. */
  buildNewCartItem: { args: [product: Row, config?: Row | null]; result: Row };
  applySpotSourcingConfig: { args: [line: Row, config: Row]; result: Row };
  buildNewServiceCartItem: { args: [service: Row, quantity?: number]; result: Row };
  updateCartSpotSourcing: {
    args: [lines: Row[], lineId: string, config: Row | null, shelfStock: number, allowSaleWithoutStock: boolean,
      isResellerSale: boolean, split?: { isSplit: boolean; shelfQuantity: number; spotQuantity: number } | null];
    result: { cart: Row[]; removedName?: string };
  };
  repriceCartFromCatalog: { args: [lines: Row[], products: Row[]]; result: { cart: Row[]; repricedNames: string[] } };
  updateUnitPrice: { args: [lines: Row[], lineId: string, price: number]; result: Row[] };
  restoreListPrices: { args: [lines: Row[]]; result: Row[] };
  calculateCartTotals: {
    args: [lines: Row[], discount: number, discountType: 'fixed' | 'percentage', vatPercentage: number];
    result: { subtotal: number; calculatedDiscount: number; tax: number; total: number };
  };
  saleToReceiptTransaction: { args: [sale: Row, lines: Row[]]; result: Row };
  parseEnabledPaymentMethods: { args: [stored: string | null]; result: string[] };
  estimateSpotSourcingProfit: {
    args: [shelfPrice: number, startingCost: number, sellingPrice: number, cost: number, requested: number,
      shelfQuantity: number, split: boolean];
    result: { profit: number; margin: number };
  };
  matchPrescriptionItems: { args: [items: Row[], products: Row[]]; result: Row[] };

  getProducts: { args: [page?: number, limit?: number, search?: string]; result: Paged<Row> };
  getProductById: { args: [id: string]; result: Row | null };
  createProduct: { args: [product: Row]; result: string };
  createSale: { args: [sale: Row, items: Row[]]; result: string };
  createPrescription: { args: [prescription: Row, items: Row[]]; result: string };
  getUsers: { args: [storeId?: string | null]; result: Row[] };
  createUser: { args: [user: Row]; result: string };
  updateUser: { args: [id: string, changes: Row]; result: null };
  deleteUser: { args: [id: string]; result: null };
  getDeletedUsers: { args: [storeId?: string | null]; result: Row[] };
  restoreUser: { args: [id: string]; result: null };
  getStockMovements: { args: [filter: { sinceDays?: number; from?: string; to?: string }]; result: { data: Row[] } };
  getStockAdjustments: { args: [page?: number, limit?: number]; result: Paged<Row> };
  createStockMovement: { args: [movement: Row]; result: string };
  forceSyncAllData: { args: []; result: string };
  checkIfTableExists: { args: [name: string]; result: boolean };
  getSyncQueueCount: { args: []; result: number };
  getSyncQueueBreakdown: { args: []; result: Array<{ table_name: string; operation: string; count: number }> };
  getTotalRecordCount: { args: []; result: number };
  getStoreById: { args: [id: string]; result: Row | null };
  getFirstStore: { args: []; result: Row | null };
  getStoreProfile: { args: []; result: Row | null };
  getAllStores: { args: []; result: Row[] };
  getLocalStores: { args: []; result: Array<{ id: string; name: string | null }> };
  getPaymentAccounts: { args: [storeId?: string | null]; result: Row[] };
  getActiveUserCount: { args: []; result: number };
  getTotalUserCount: { args: []; result: number };
  deviceHoldsSeveralStores: { args: []; result: boolean };
  getUsersByUsernameOrEmail: { args: [identifier: string]; result: UserCandidate[] };
  /** Refused (DEFAULT_ADMIN_BLOCKED) once the device has held another user. */
  createDefaultAdmin: { args: [user: { pin: string }]; result: null };
  getUserPin: { args: [id: string]; result: string | null };
  updateUserPin: { args: [id: string, pinHash: string]; result: null };
  migrateLegacyPinToHash: { args: [id: string, pinHash: string]; result: boolean };
  getUserAutoLockDuration: { args: [id: string]; result: number | null };
  updateUserAutoLockDuration: { args: [id: string, minutes: number]; result: null };
  getStaffCount: { args: []; result: number };
  checkIsAdmin: { args: [role: string | null]; result: boolean };
  checkCanFactoryReset: { args: [role: string | null]; result: boolean };
  checkLoginLockout: { args: [identifier: string]; result: LockoutState };
  /** Counts one attempt unless locked; `counted` false means no PIN may be compared. */
  recordLoginFailure: { args: [identifier: string]; result: LockoutState & { counted: boolean } };
  recordLoginSuccess: { args: [identifier: string]; result: null };
  getPermissionCatalog: { args: []; result: unknown };
  hasPermission: {
    args: [user: { id?: string; role?: string | null } | null, group: PermissionGroupAnswer | null, keys: string | string[],
      mode?: 'any' | 'all'];
    result: boolean;
  };
  getHeldPermissions: {
    args: [user: { id?: string; role?: string | null } | null, group: PermissionGroupAnswer | null, groupKnown?: boolean];
    result: HeldPermissions;
  };
  buildGrantScope: { args: [role: string | null, ownPermissions?: string[]]; result: GrantScope };
  canGrantPermission: { args: [scope: GrantScope, key: string]; result: boolean };
  isGroupEditable: { args: [scope: GrantScope, groupPermissions: string[]]; result: boolean };
  defaultPermissionGroupId: { args: [storeId: string, role: string]; result: string };
  ensurePermissionGroupsSeeded: { args: []; result: null };
  getUserPermissionGroup: { args: [userId: string]; result: PermissionGroupAnswer | null };
  getStorePermissionGroups: { args: []; result: StorePermissionGroup[] };
  hasActiveStockAuditCount: { args: [storeId?: string | null]; result: boolean };
  hasActiveStockAdjustmentDraft: { args: [storeId?: string | null]; result: boolean };
  writeNewBusinessSetup: { args: [store: SetupStore, admin: SetupAdmin & { id: string | number }]; result: SetupRows };
  writeLocalMasterSetup: { args: [store: { id?: string | null; name: string }, admin: SetupAdmin]; result: SetupRows };
  clearDatabaseForNewStore: { args: []; result: null };
  clearAllStockAuditDrafts: { args: []; result: null };
  clearAllStockAdjustmentDrafts: { args: []; result: null };
  hasCountedStockAuditDraft: { args: []; result: boolean };
  /** Desktop: copies the database file aside and empties it; answers the copy's path. */
  discardLocalDatabaseBlob: { args: []; result: string };

  logCrash: {
    args: [error: { message: string; stack: string }, isFatal: boolean, context: Row, page: CrashPage];
    result: { id: string; occurrenceCount: number };
  };
  flushPendingCrashes: { args: [records: Row[]]; result: number };
  hasPendingNonCrashFeedback: { args: []; result: boolean };
  buildStockFingerprint: { args: [storeId: string | null]; result: Row | null };
  buildTableFingerprint: { args: [storeId: string | null]; result: { tables: Row[] } | null };
  buildQueueStateReport: { args: [storeId: string | null, deliveredAges: unknown]; result: Row | null };
  canonicaliseReason: { args: [reason: string]; result: string };
  attributeStorelessProductsFromEvidence: { args: []; result: number };

  // Sync push, conflicts and housekeeping.
  preparePush: { args: [manual: boolean, run: SyncRun | null, deliveredAges: DeliveredAges | null]; result: PreparedPush };
  shapePushBatch: { args: [batch: PushBatch]; result: ShapedBatch };
  applyPushAnswer: { args: [batch: ShapedBatch, answer: unknown]; result: PushAnswerOutcome };
  failPushBatch: { args: [batch: ShapedBatch, message: string]; result: null };
  applySyncCommands: { args: [commands: SyncCommand[]]; result: CommandResult[] };
  recordCommandResult: { args: [commandId: string, status: CommandResult['status'], result: string | null]; result: null };
  readPendingCommandResults: { args: [limit?: number]; result: CommandResult[] };
  deleteCommandResults: { args: [commandIds: string[]]; result: number };
  recordTerminalConflict: {
    args: [conflict: { table_name: string; record_id: string; reason: string; fields?: string | null }];
    result: null;
  };
  resolveConflictsForRecords: { args: [records: Array<{ table_name: string; record_id: string }>]; result: number };
  resolveConflictsById: { args: [ids: number[]]; result: number };
  getUnresolvedConflicts: { args: [table: string, recordIds: string[]]; result: ConflictRecord[] };
  conflictTouchedField: { args: [conflict: Pick<ConflictRecord, 'fields'>, field: string]; result: boolean };
  conflictFieldList: { args: [payload: Row]; result: string | null };
  isIntervalElapsed: { args: [value: unknown, intervalMs: number, now?: number]; result: boolean };
  pruneSyncedAuditLogs: {
    args: [options: { now?: number; retentionDays?: number; force?: boolean; marker?: string | null }];
    result: { deleted: number; marker: string | null };
  };
  serializeRequeuePayload: { args: [row: Row]; result: Row };
  requeueOrphanedRows: { args: [tables: readonly string[], idsPerTable?: Record<string, string[]>]; result: Record<string, number> };
  followReassignedStore: {
    args: [refusal: Pick<StoreRefusal, 'storeId' | 'accessibleStores'>, profile: unknown];
    result: { id: string; name: string } | null;
  };
  beginPull: {
    args: [run: { id: string; storeId: string | null } | null, uniqueSkipCounts: Record<string, number>];
    result: { state: PullState; request: Row | null };
  };
  applyPullPage: {
    args: [state: PullState, answer: unknown];
    result: {
      state: PullState;
      request: Row | null;
      pulled: number;
      updatedTables: string[];
      /** Tables the page changed, to refresh once the run ends. */
      staleTables: string[];
      setupCriticalReady: boolean;
      refusal: StoreRefusal | null;
    };
  };
  finishPull: {
    args: [state: PullState];
    result: { pulled: number; updatedTables: string[]; uniqueSkipCounts: Record<string, number>; refusal?: StoreRefusal };
  };
  applyPulledRecord: {
    args: [table: string, row: Row, validColumns: string[] | null, context: { uniqueSkipCounts?: Record<string, number> }];
    result: { counted: boolean; skipped: boolean; deferred: boolean; uniqueSkipCounts: Record<string, number> };
  };
  getValidColumns: { args: [table: string]; result: string[] };
  readStoreRefusal: { args: [answer: unknown, storeId: string | null]; result: StoreRefusal | null };
  rewindPullWindow: { args: [storeId: string | null, table: string, cause: string]; result: boolean };
  restoreExhaustedPullWindows: { args: [storeId: string | null]; result: string[] };
  clearPullWindows: { args: [storeId: string | null]; result: Row[] };
  restorePullWindows: { args: [storeId: string | null, rows: Row[]]; result: boolean };
  forgetWithheldPullWindows: { args: [storeId: string | null, keepTables: string[]]; result: null };
  recordDeferredStockDelta: { args: [movementId: string, batchId: string, quantity: number]; result: null };
  countDeferredStockDeltas: { args: []; result: number };
  applyDeferredStockDeltas: { args: [options?: { countAttempts?: boolean }]; result: Row[] };
  discardDeferredStockDeltas: { args: [movementIds: string[]]; result: null };
  verifyStockIntegrity: { args: []; result: IntegrityReport };
  summarizeIntegrity: { args: [report: IntegrityReport]; result: Row };
  foldStockQuantities: {
    args: [trigger?: string, session?: RepairSession | null];
    result: { folded: number; refused: number; unitsCorrected: number; refusedBatchIds: string[] };
  };
  healStockIntegrity: { args: [session?: RepairSession | null]; result: null };
  movementLogIsComplete: { args: []; result: boolean };
  logTillRepair: { args: [action: string, recordId: string, details: Row, session?: RepairSession | null]; result: null };
  stockReconciliationBatches: { args: []; result: Array<{ id: string; quantity: number }> };
  applyStockReconciliation: { args: [answer: unknown]; result: { reconciled: number; checked: number } };
  assessSyncHealth: {
    args: [serverCounts: Record<string, number>, previousState: SyncHealthState | null];
    result: { deficits: Record<string, { local: number; server: number }>; state: SyncHealthState | null; givingUp: boolean; resync: boolean };
  };
  getOutstandingBackorders: { args: [productIds?: string[]]; result: OutstandingBackorder[] };
  submitStockAudit: { args: [items: StockAuditItem[], performedBy: string | null, referenceType?: string]; result: string[] };
  /** One summary row over the active store's live products and their batches; `days` is the expiring-soon window. */
  getStockBatchStats: { args: [days?: number]; result: StockBatchStatsRow };
  getProductsWithDetails: { args: []; result: Row[] };
  /** The till's list; with ids, only those products' rows. */
  getProductsWithStock: { args: [ids?: readonly string[]]; result: Row[] };
  getProductList: { args: []; result: Row[] };
  getLastPurchaseCost: { args: [productId: string]; result: number };
  getAverageCostPrice: { args: [productId: string]; result: number | null };
  getCategoryByName: { args: [name: string]; result: string | null };
  getSupplierByName: { args: [name: string]; result: string | null };
  getSupplierNames: { args: []; result: string[] };
  getProductBasicInfo: { args: [productId: string]; result: Row | null };
  getProductDeletionBlockers: { args: [productId: string]; result: ProductDeletionBlockers };
  /** Refused (PRODUCT_HAS_STOCK, PRODUCT_ON_OPEN_ORDERS) while something still depends on it. */
  deleteProduct: { args: [productId: string]; result: null };
  quickEditProduct: { args: [productId: string, fields: QuickEditFields]; result: null };
  /** The product form's record, `category_id` holding a category name; answers the product id. */
  saveProduct: { args: [product: Row]; result: string };
  getSaleForPrescription: { args: [prescriptionId: string]; result: Row | null };

  /** Customers rows with `total_spent`, `last_visit` and `visit_count`, by first name. */
  getCustomers: { args: []; result: Row[] };
  getAllCustomers: { args: []; result: CustomerPick[] };
  getCustomerById: {
    args: [id: string];
    result: { id: string; first_name: string; last_name: string | null; outstanding_balance: number | null } | null;
  };
  getCustomerBalance: { args: [id: string]; result: Array<{ id: string; balance: number | null }> };
  getCustomerLoyaltyPoints: { args: [id: string]; result: Array<{ id: string; loyalty_points: number | null }> };
  getCustomerTotalSpent: { args: [id: string]; result: number };
  getCustomerTransactions: {
    args: [options?: { sinceDays?: number; from?: string; to?: string }];
    result: Row[];
  };
  getCustomerRetentionMetrics: { args: []; result: RetentionMetrics };
  /** Answers the new balance; refuses an amount not above 0 and a missing customer. */
  recordCustomerPayment: {
    args: [customerId: string, amount: number, paymentMethod: string, notes?: string | null];
    result: number;
  };
  /** Refused (CUSTOMER_HAS_BALANCE) while the customer owes money. */
  deleteCustomer: { args: [id: string]; result: null };

  getLoyaltyTiers: { args: []; result: Row[] };
  getLoyaltyRedemptionOptions: { args: []; result: Row[] };
  getCustomerLoyaltyLedger: {
    args: [customerId: string];
    result: Array<{ points: number; type: string; created_at: string | null }>;
  };
  ensureLoyaltyDefaultsSeeded: { args: [userId: string | null, currencySymbol?: string | null]; result: null };
  computeEarnedLoyaltyPoints: {
    args: [customerId: string | null, loyaltyOn: boolean, saleTotal: number, earnRate?: number | null];
    result: number;
  };
  computeExpiredLoyaltyPoints: {
    args: [ledger: Array<{ points: number; created_at: string | null }>, balance: number, nowIso: string, months?: number];
    result: number;
  };
  /** Null when the reward may be redeemed, else the sentence that refuses it. */
  validateLoyaltyRedemption: { args: [pointsCost: number, unexpired: number]; result: string | null };
  /** Refused (LOYALTY_REDEMPTION_BELOW_MINIMUM, INSUFFICIENT_LOYALTY_POINTS) with nothing written. */
  postSaleLoyalty: {
    args: [customerId: string | null, loyaltyOn: boolean, earned: number, reward: LoyaltyReward | null, saleId: string,
      correlationId?: string | null];
    result: null;
  };

  getActivePrescriptions: { args: []; result: Row[] };
  getPrescriptionItemsFor: { args: [prescriptionIds: string[]]; result: Row[] };
  getPrescriptionById: { args: [id: string]; result: Row | null };
  getPrescriptionItems: { args: [prescriptionId: string]; result: Row[] };
  updatePrescriptionRecord: { args: [id: string, fields: Row]; result: null };
  insertPrescriptionItem: { args: [item: Row]; result: string };
  updatePrescriptionItem: { args: [id: string, fields: Row]; result: null };
  deletePrescriptionItem: { args: [id: string]; result: null };
  updatePrescriptionStatus: { args: [id: string, status: string]; result: null };
  dispensePrescriptionRefill: { args: [id: string]; result: null };
  revertPrescriptionDispense: { args: [id: string, isRefill: boolean]; result: null };
  /** The record and its medications in one transaction; refused (NOT_FOUND) for a missing prescription. */
  savePrescriptionEdit: { args: [id: string, fields: Row, medications: Row[]]; result: null };
  /** Whether the status and item rows make a refill due by the core's clock. */
  hasRefillDue: { args: [status: string | null, items: Row[]]; result: boolean };
  /** Unit cost × quantity to the cent, 0 when either is negative. */
  lineCost: { args: [unitCost: number, quantity: number]; result: number };
  /** Live batches holding stock, with `product_name`, `m_strength` (the product's strength) and `selling_price`. */
  getAvailableStockBatches: { args: []; result: Row[] };

  roundMoney: { args: [amount: number]; result: number };
  calculateAvgBasket: { args: [entries: Array<{ totalAmount: number; totalRefunded: number }>]; result: number };
  deriveSaleStockOwedStatus: { args: [owed: number, settled: number]; result: 'none' | 'open' | 'partial' | 'settled' };
  getRecentSales: { args: [userId?: string | null, range?: { from?: string; to?: string } | null]; result: SaleListRow[] };
  getSaleById: { args: [id: string]; result: SaleListRow | null };
  getSaleByTransactionNumber: { args: [number: string]; result: SaleListRow | null };
  /** Refused (NOT_FOUND) for a sale this till does not hold. */
  getTransactionDetails: { args: [saleId: string]; result: TransactionDetails };
  getSaleServices: { args: [saleId: string]; result: SaleServiceLine[] };
  getSaleItemBatches: { args: [saleItemId: string]; result: Row[] };
  getPendingResellerCommissionTotal: { args: []; result: number };
  getRecentlySoldProductIds: { args: []; result: string[] };
  getCommonlySoldProductIds: { args: []; result: string[] };
  getDailyCloseData: { args: [day: string]; result: { salesToday: Row[]; itemsToday: Row[]; returnsToday: Row[]; returnItemsToday: Row[] } };
  getSalesTotalsByPaymentMethod: { args: [day: string]; result: Array<{ payment_method: string | null; total: number }> };
  getTransactionCountByDate: { args: [day: string]; result: number };
  computeSaleProfit: { args: [sale: Row, lines: Row[], refunded: number]; result: number };
  buildProfitBreakdown: {
    args: [input: { grossSales: number; refunds: number; tax: number; costOfGoods: number; resellerPayouts: number }];
    result: Breakdown;
  };
  buildNetCashBreakdown: {
    args: [input: { cashSales: number; cashRefunds: number; cashExpenses: number; spotSourcingPayouts?: number; reportDate: string }];
    result: Breakdown;
  };
  buildProfitAfterExpensesBreakdown: { args: [input: { profitBreakdown: Breakdown; dayExpenses: number; reportDate: string }]; result: Breakdown };
  getDailyCloseSummary: { args: [day: string, showProfit: boolean]; result: DailyCloseSummary };

  getSmoothedAmountInWindow: { args: [expense: Row, start: string | number, end: string | number]; result: number };
  getSmoothedExpensesTotal: { args: [window: { from: string; to: string; viewerId?: string | null }]; result: number };
  getCurrentMonthExpensesByCategory: {
    args: [window: { from: string; to: string; viewerId?: string | null }];
    result: Array<{ category: string | null; total: number }>;
  };
  getExpensesLifetimeTotal: { args: [viewerId?: string | null]; result: number };
  getExpensesPage: { args: [query: ExpensesPageQuery]; result: { rows: Row[]; total: number; amount: number } };
  getCashExpensesForDate: { args: [day: string]; result: number };
  getExpensesAttributableToDate: { args: [day: string]; result: number };
  getStockLossTotal: { args: [range: { from: string; to: string }]; result: number };

  /** Validates the tender and writes the whole sale in one transaction, or refuses with nothing written. */
  handlePayment: {
    args: [request: PaymentRequest];
    result: PaymentAnswer;
  };

  /** The stock of one returned sale line, inside the caller's transaction. */
  recordReturnDisposition: { args: [record: ReturnDisposition]; result: null };
  restoreReturnedStock: { args: [record: ReturnDisposition]; result: null };
  /** The whole return in one transaction, or a refusal (e.g. RETURN_EXCEEDS_REMAINING) with nothing written. */
  processReturn: { args: [saleId: string, request: ReturnRequest]; result: ReturnOutcome };
  /** What `processReturn` would do with the same arguments; writes nothing. */
  previewReturn: { args: [saleId: string, request: ReturnRequest]; result: ReturnPreview };
  getServices: {
    args: [options?: { storeId?: string | null; search?: string | null; category?: string | null; activeOnly?: boolean }];
    result: Row[];
  };
  getHeldTransactions: { args: []; result: Row[] };
  getHeldTransactionCount: { args: []; result: number };
  holdTransaction: { args: [request: HoldRequest]; result: { id: string; rewardDropped: boolean } };
  /** Rebuilds the held cart against the catalogue and removes the row, in one transaction. */
  recallHeldTransaction: { args: [id: string]; result: RecalledSale };
  discardHeldTransaction: { args: [id: string]; result: null };
  computeResellerAmounts: {
    args: [
      lines: Array<{ unitPrice: number; listPrice?: number | null; quantity: number }>,
      isResellerSale: boolean,
      markupType: MarkupType | null,
      commissionPercentage: number,
    ];
    result: { resellerMarkup: number; resellerCommissionAmount: number };
  };
  redeemResellerCommission: { args: [request: CommissionRedemption]; result: RedeemedCommission };
  // Purchase orders: line rules (pure) and the order store.
  resolveBaseUnitCost: { args: [costOverride: unknown, unitCost: unknown, unitsPerBulk: unknown]; result: number };
  getImmediateUnitCost: { args: [line: PurchaseOrderLine]; result: number };
  immediateLineAmount: { args: [line: PurchaseOrderLine]; result: number };
  getLineTotal: { args: [line: PurchaseOrderLine, orderType: PurchaseOrderType]; result: number };
  getOrderTotal: { args: [lines: PurchaseOrderLine[], orderType: PurchaseOrderType]; result: number };
  getTotalBaseUnits: { args: [lines: PurchaseOrderLine[]]; result: number };
  outstandingBulkQuantity: { args: [line: PurchaseOrderLine]; result: number };
  receivingUnitsPerBulk: { args: [line: PurchaseOrderLine]; result: number };
  clearImmediateOnlyFields: { args: [lines: PurchaseOrderLine[]]; result: PurchaseOrderLine[] };
  addOrMergeLineItem: {
    args: [lines: PurchaseOrderLine[], product: Row];
    result: { items: PurchaseOrderLine[]; merged: boolean };
  };
  getValidatedAmountPaid: { args: [amount: unknown, orderTotal: number]; result: number };
  clampMoneyInput: { args: [typed: string]; result: string };
  clampReceivedQuantity: { args: [typed: string | number, maximum: number]; result: number };
  countSellingPriceOverrides: { args: [lines: Row[], products: Row[]]; result: number };
  markRepricedLines: {
    args: [lines: PurchaseOrderLine[], loadedPrices: Record<string, unknown>];
    result: Array<PurchaseOrderLine & { reprice: boolean }>;
  };
  getZeroCostLineItems: { args: [lines: PurchaseOrderLine[]]; result: PurchaseOrderLine[] };
  getZeroSellingPriceLineItems: { args: [lines: PurchaseOrderLine[], products: Row[]]; result: PurchaseOrderLine[] };
  costOverriddenLines: { args: [receiptLines: ReceiptLine[]]; result: Array<{ productId: string; cost: number }> };
  /** Each kept receipt line with its order line (null when none matches). */
  getReceiveZeroCostItems: {
    args: [receiptLines: ReceiptLine[], orderLines: Row[]];
    result: Array<{ line: ReceiptLine; item: Row | null }>;
  };
  getReceiveZeroSellingPriceItems: {
    args: [receiptLines: ReceiptLine[], orderLines: Row[]];
    result: Array<{ line: ReceiptLine; item: Row | null }>;
  };
  resolveReceiveButtonLabel: { args: [zeroCost: boolean, zeroSellingPrice: boolean]; result: string };
  formatProductNamesList: { args: [names: string[]]; result: string };
  isReceivablePurchaseOrderStatus: { args: [status: string]; result: boolean };
  getPurchaseOrderStatusLabel: { args: [status: string]; result: string };
  getPurchaseOrderDisplayNumber: { args: [orderId: string]; result: string };
  getPurchaseOrderConstants: { args: []; result: PurchaseOrderConstants };
  deriveStableId: { args: [parts: Array<string | number>]; result: string };
  createPurchaseOrder: {
    args: [...draft: PurchaseOrderDraftArgs, type?: PurchaseOrderType];
    result: string;
  };
  /** Refused (PURCHASE_ORDER_NOT_FOUND, PURCHASE_ORDER_LOCKED) unless the order is pending, sent or draft. */
  updatePurchaseOrder: {
    args: [orderId: string, ...draft: PurchaseOrderDraftArgs];
    result: string;
  };
  updatePurchaseOrderStatus: { args: [orderId: string, status: PurchaseOrderStatus]; result: null };
  /** Refused as updatePurchaseOrder is. */
  deletePurchaseOrder: { args: [orderId: string]; result: null };
  getPurchaseOrders: { args: [orderedBy?: string | null]; result: { data: Row[] } };
  getPurchaseOrderById: { args: [orderId: string]; result: (Row & { items: Row[] }) | null };
  getPurchaseOrderItemsForDetail: { args: [orderId: string]; result: Row[] };
  getActiveSuppliersForPO: { args: []; result: Array<{ id: string; name: string }> };
  getActiveProductsForPO: { args: []; result: Row[] };
  applySellingPriceUpdates: { args: [lines: Row[]]; result: null };
  /** Failures per order are logged by the core and listed in `failed`. */
  promoteDraftPurchaseOrdersToPending: {
    args: [];
    result: { promoted: string[]; failed: Array<{ id: string; error: string }> };
  };
  getDroppedReceiptSignal: { args: [orderId: string]; result: DroppedReceiptSignal | null };
  dismissDroppedReceiptSignal: { args: [conflictIds: number[]]; result: null };
  /** null when nothing was received. */
  receivePurchaseOrder: {
    args: [orderId: string, receiptLines?: ReceiptLine[]];
    result: 'not_found' | 'already_received' | 'partially_received' | 'received' | null;
  };
  createAndReceivePurchaseOrder: {
    args: PurchaseOrderDraftArgs;
    result: string;
  };
}

export type MarkupType = 'reseller' | 'store';

export interface ReturnDisposition {
  saleItemId: string;
  productId: string;
  costPrice?: number | null;
  legacyStockBatchId?: string | null;
  returnQuantity: number;
  discardQuantity?: number;
  discardReason?: string | null;
  returnId: string;
  saleId: string;
  performedBy?: string | null;
}

/** Whole quantities of at least 1 (discards at least 0). */
export interface ReturnRequest {
  items: Array<{ saleItemId: string; returnQuantity: number; discardQuantity?: number; discardReason?: string | null }>;
  services: Array<{ saleServiceId: string; quantity: number; reason?: string | null }>;
  reason?: string;
}

export interface ReturnOutcome {
  returnId: string;
  totalRefunded: number;
  paymentStatus: 'refunded' | 'partially_refunded';
  fullyReturned: boolean;
}

export interface ReturnPreview {
  refund: number;
  fullyReturned: boolean;
  /** What a reseller already paid would owe back after this return; 0 when none. */
  commissionOwedBack: number;
}

export interface HoldRequest {
  cart: CartLine[];
  discount: number;
  discountType: DiscountType;
  redeemedOption: LoyaltyReward | null;
  isResellerSale: boolean;
  markupType: MarkupType | null;
  customerId: string | null;
}

export interface RecalledSale {
  lines: CartLine[];
  discount: number;
  discountType: DiscountType;
  reseller: { isResellerSale: boolean; markupType: MarkupType } | null;
  /** Null when the held customer is no longer a live customer of the store. */
  customerId: string | null;
  droppedCount: number;
  productPricesChanged: boolean;
  servicePricesChanged: boolean;
  inactiveServices: boolean;
}

export interface CommissionRedemption {
  saleId: string;
  userId?: string | null;
  claimType?: 'commission' | 'store_claim';
}

export interface RedeemedCommission {
  reseller_commission_redeemed: 1;
  reseller_commission_redeemed_amount: number;
  reseller_commission_claim_type: 'commission' | 'store_claim';
  reseller_commission_redeemed_at: string;
  reseller_commission_redeemed_by: string;
}

/** A sale of the recent-sales list with its derived columns. */
export interface SaleListRow extends Row {
  id: string;
  transaction_number: string;
  total_amount: number;
  payment_method: string | null;
  payment_status: string | null;
  created_at: string | null;
  customer_name?: string | null;
  cashier_name?: string | null;
  item_count?: number;
  total_refunded?: number;
  item_names?: string | null;
  stock_originally_owed?: number;
  stock_settled?: number;
  price_markup_total?: number;
  price_cut_total?: number;
}

export interface SaleServiceLine extends Row {
  id: string;
  name: string;
  subtotal: number | null;
  returned_quantity: number;
}

export interface TransactionDetails {
  items: Row[];
  returnsData: Array<{ total_refunded: number }>;
  stockReconciliation: Row;
  services: SaleServiceLine[];
}

export interface BreakdownLine {
  label: string;
  amount: number;
  href?: string;
}

export interface Breakdown {
  lines: BreakdownLine[];
  total: number;
}

export interface AccountLine {
  name: string;
  total: number;
}

export interface AggregatedTotals {
  cash: number;
  card: number;
  transfer: number;
  credit: number;
  other: number;
  total: number;
  refunds: number;
  cardAccounts: Record<string, AccountLine>;
  transferAccounts: Record<string, AccountLine>;
}

export interface TopProduct {
  name: string;
  quantity: number;
  revenue: number;
}

export interface DailyCloseSummary {
  aggregatedTotals: AggregatedTotals;
  grossSales: number;
  cashSales: number;
  cashRefunds: number;
  tax: number;
  costOfGoods: number;
  resellerPayouts: number;
  spotSourcingPayouts: number;
  cashExpenses: number;
  netCashExpected: number;
  netCashBreakdown: Breakdown;
  topProducts: TopProduct[];
  dayExpenses?: number;
  totalProfit?: number;
  profitAfterExpenses?: number;
  profitBreakdown?: Breakdown;
  profitAfterExpensesBreakdown?: Breakdown;
}

export interface ExpensesPageQuery {
  viewerId?: string | null;
  search?: string;
  category?: string;
  from?: string;
  to?: string;
  limit?: number;
  offset?: number;
}

export interface StockBatchStatsRow {
  total_products: number;
  active_products: number;
  low_stock_count: number;
  critical_stock_count: number;
  expiring_soon_count: number;
  expired_count: number;
  missing_expiry_count: number;
  total_stock_batch_value: number;
  active_categories: number;
}

/** The one argument of `handlePayment`: the stored cart state and the payment entries. */
export interface PaymentRequest {
  cart: CartLine[];
  discount: number;
  discountType: DiscountType;
  redeemedOption: LoyaltyReward | null;
  isResellerSale: boolean;
  markupType: 'reseller' | 'store' | null;
  customerId: string | null;
  prescriptionId: string | null;
  isRefill: boolean;
  paymentMethod: PaymentMethod;
  /** The cash tendered as typed. */
  amountPaid: string;
  selectedAccountId: string;
  paymentSplits: PaymentSplit[];
  saleNote: string;
  /** The total the dialog showed. */
  total: number;
}

export interface PaymentAnswer {
  saleId: string;
  transactionNumber: string;
  receipt: ReceiptRecord;
}

export interface OutstandingBackorder {
  productId: string;
  productName: string;
  outstanding: number;
}

export interface StockAuditItem {
  productId: string;
  countedQty: number;
  reason?: string;
}

export interface ProductDeletionBlockers {
  stockOnHand: number;
  openPurchaseOrders: number;
}

export interface QuickEditFields {
  sellingPrice?: number;
  reorderLevel?: number;
  category?: string;
}

export type PurchaseOrderType = 'standard' | 'immediate';
export type PurchaseOrderStatus = 'pending' | 'sent' | 'partially_received' | 'received';
export type PurchaseOrderPaymentStatus = 'unpaid' | 'partial' | 'paid';
/** What the editor saves: supplier (null for a self / walk-in purchase), notes, lines and payment terms. */
export type PurchaseOrderDraftArgs = [
  supplierId: string | null,
  notes: string | null,
  lines: PurchaseOrderLine[],
  paymentStatus?: PurchaseOrderPaymentStatus,
  amountPaid?: number,
  dueDate?: string | null,
];

/** A line of the order editor; figures may still be typed text. */
export interface PurchaseOrderLine {
  id?: string;
  product_id: string;
  product_name?: string;
  bulk_unit?: string;
  bulk_quantity: number | string;
  quantity_received?: number | string | null;
  units_per_bulk: number | string;
  unit_cost: number | string;
  subtotal?: number;
  selling_price?: number | string | null;
  cost_price_override?: number | string | null;
  lot_number?: string | null;
  expiry_date?: string | null;
  reprice?: boolean;
  [field: string]: unknown;
}

/** A line of the receive panel; `quantity` left off receives everything outstanding. */
export interface ReceiptLine {
  po_item_id: string;
  product_id?: string;
  quantity?: number;
  cost_price?: number | string | null;
  selling_price?: number | string | null;
  lot_number?: string | null;
  expiry_date?: string | null;
  current_selling_price?: number | null;
  [field: string]: unknown;
}

export interface PurchaseOrderConstants {
  PURCHASE_ORDER_STATUSES: PurchaseOrderStatus[];
  statusLabels: Record<string, string>;
  selfPurchaseVendorName: string;
}

export interface DroppedReceiptSignal {
  conflictIds: number[];
  lineCount: number;
  detectedAt: string;
}

export type OpName = keyof CoreOperations;
export type OpArgs<Op extends OpName> = CoreOperations[Op]['args'];
export type OpResult<Op extends OpName> = CoreOperations[Op]['result'];
