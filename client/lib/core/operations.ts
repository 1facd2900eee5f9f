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

export interface CoreOperations {
  initDatabase: { args: [options?: InitDatabaseOptions]; result: boolean };
  diagnoseLegacySchema: { args: []; result: LegacySchemaDiagnosis };
  setWriterRole: { args: [writer: boolean]; result: null };
  setCurrentUser: { args: [user: { id: string } | string | null]; result: null };
  setActiveStoreId: { args: [storeId: string | null]; result: null };
  getSystemConfig: { args: [key: string]; result: unknown };
  setSystemConfig: { args: [key: string, value: unknown]; result: unknown };
}

export type OpName = keyof CoreOperations;
export type OpArgs<Op extends OpName> = CoreOperations[Op]['args'];
export type OpResult<Op extends OpName> = CoreOperations[Op]['result'];
