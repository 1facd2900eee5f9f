// What the core's push operations take and answer. Batches are plain JSON the shell holds
// between calls and hands back unchanged.
import type { Row } from '../core/operations';

export interface SyncRun {
  id: string;
  storeId: string | null;
}

export interface PushChange {
  id: number;
  table_name: string;
  record_id: string;
  operation: 'INSERT' | 'UPDATE' | 'DELETE';
  queueIds: number[];
}

export interface PushBatch {
  storeId: string | null;
  changes: PushChange[];
}

/** {under_1m, under_5m, under_1h, under_1d, over_1d}: ages of queue rows at acceptance. */
export type DeliveredAges = Record<'under_1m' | 'under_5m' | 'under_1h' | 'under_1d' | 'over_1d', number>;

export interface PushReports {
  stock_fingerprint: Row | null;
  table_fingerprint: { tables: Row[] } | null;
  queue_state: Row | null;
}

export interface PreparedPush {
  batches: PushBatch[];
  reports: PushReports;
  queueDepth: number;
  pendingResults: number;
}

export interface ShapedBatch {
  storeId: string | null;
  /** The entries as sent. */
  changes: Row[];
  /** Bookkeeping for settling the answer. */
  settle: Row[];
  rejected: number[];
}

export interface SyncCommand {
  id: string;
  action: string;
  table_name?: string;
  record_id?: string;
}

export interface CommandResult {
  id: string;
  status: 'applied' | 'refused' | 'failed';
  result: string;
}

export interface PushAnswerOutcome {
  pushed: number;
  /** Queue rows the answer neither confirmed nor refused: they stay queued and go again. */
  unconfirmed: number;
  batchFailed: boolean;
  /** Warning toasts about refused edits. */
  notices: string[];
  commands: SyncCommand[];
  deliveredAges: DeliveredAges | null;
}

export interface ConflictRecord {
  id: number;
  table_name: string;
  record_id: string;
  reason: string;
  fields: string | null;
  detected_at: string;
  resolved_at: string | null;
}
