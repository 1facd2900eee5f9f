// The core's operations as the client calls them: positional arguments and the result.
// Names are the core's registered names exactly.
import type { InitDatabaseOptions } from './database-open';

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

/** A row as the database holds it. */
export type Row = Record<string, unknown>;

export interface WriteOptions {
  storeId?: string;
  action?: string;
  correlationId?: string;
  auditDetails?: Row;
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

  getProducts: { args: [page?: number, limit?: number, search?: string]; result: Paged<Row> };
  getProductById: { args: [id: string]; result: Row | null };
  createProduct: { args: [product: Row]; result: string };
  createSale: { args: [sale: Row, items: Row[]]; result: string };
  getCustomers: { args: []; result: Row[] };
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
}

export type OpName = keyof CoreOperations;
export type OpArgs<Op extends OpName> = CoreOperations[Op]['args'];
export type OpResult<Op extends OpName> = CoreOperations[Op]['result'];
