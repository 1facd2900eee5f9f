// The push half of a sync run: the core decides what goes out and settles each answer in one
// transaction; this side only sends the batches, paced, and shows what the core reports.
import { apiClient } from '../api/client';
import type { CoreClient } from '../core';
import { isExpectedSyncNoise } from '../crash/noise';
import { showConflictNotices, warnToast, type Notify } from './conflicts';
import type { PushAnswerOutcome, ShapedBatch, SyncRun } from './push-types';
import { addDeliveredAges, drainDeliveredAges, peekDeliveredAges } from './telemetry';

export const PUSH_BATCH_PAUSE_MS = 1100;

export interface PushApi {
  pushChanges(body: unknown, manual?: boolean, setup?: boolean, runId?: string | null, storeId?: string | null): Promise<unknown>;
}

export interface PushDeps {
  core: Pick<CoreClient, 'call'>;
  /** The cloud client (the shared one unless a test gives its own). */
  api?: PushApi;
  /** The pause between batches. */
  sleep?: (ms: number) => Promise<void>;
  notify?: Notify;
}

export interface PushOptions {
  manual?: boolean;
  setup?: boolean;
  run: SyncRun;
}

export interface PushResult {
  pushed: number;
  failedBatches: number;
  /** Queue rows sent whose answer neither confirmed nor refused them. */
  unconfirmed: number;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : String(error);
}

/** Pushes the due queue (all of it when manual) in batches; expected noise ends the run. */
export async function pushChanges(deps: PushDeps, { manual = false, setup = false, run }: PushOptions): Promise<PushResult> {
  const { core } = deps;
  const api = deps.api ?? apiClient;
  const sleep = deps.sleep ?? realSleep;
  const notify = deps.notify ?? warnToast;

  const prepared = await core.call('preparePush', [manual, run, peekDeliveredAges()]);
  // Counted into this push's report: from now on they are the cloud's.
  drainDeliveredAges();
  const send = (changes: unknown[], results: unknown[]) =>
    api.pushChanges({ changes, ...prepared.reports, sync_command_results: results }, manual, setup, run.id, run.storeId);

  if (prepared.batches.length === 0) {
    if (prepared.pendingResults > 0 || prepared.queueDepth > 0) await deliverWithoutChanges(core, send, notify);
    return { pushed: 0, failedBatches: 0, unconfirmed: 0 };
  }

  let pushed = 0;
  let failedBatches = 0;
  let unconfirmed = 0;
  for (const [index, batch] of prepared.batches.entries()) {
    if (index > 0) await sleep(PUSH_BATCH_PAUSE_MS);
    const shaped = await core.call('shapePushBatch', [batch]);
    if (shaped.changes.length === 0) continue;
    const results = await core.call('readPendingCommandResults', []);
    let answer: unknown;
    try {
      answer = await send(shaped.changes, results);
    } catch (error) {
      if (isExpectedSyncNoise(error)) {
        console.warn('[Sync] Push stopped by an expected condition:', error);
        throw error;
      }
      console.error('Push sync failed for batch:', error);
      failedBatches += 1;
      await core.call('failPushBatch', [shaped, messageOf(error)]);
      continue;
    }
    if (results.length > 0) await core.call('deleteCommandResults', [results.map((result) => result.id)]);
    const outcome = await settle(core, shaped, answer, notify);
    pushed += outcome.pushed;
    unconfirmed += outcome.unconfirmed ?? 0;
    if (outcome.batchFailed) failedBatches += 1;
  }
  return { pushed, failedBatches, unconfirmed };
}

async function settle(core: PushDeps['core'], shaped: ShapedBatch, answer: unknown, notify: Notify): Promise<PushAnswerOutcome> {
  const outcome = await core.call('applyPushAnswer', [shaped, answer]);
  addDeliveredAges(outcome.deliveredAges);
  if (outcome.commands.length > 0) {
    try {
      await core.call('applySyncCommands', [outcome.commands]);
    } catch (error) {
      console.error('[Sync] Failed to apply operator commands', error);
    }
  }
  showConflictNotices(outcome.notices, notify);
  return outcome;
}

// With nothing due, command results and reports still reach the cloud while results wait or
// rows are backing off.
async function deliverWithoutChanges(
  core: PushDeps['core'],
  send: (changes: unknown[], results: unknown[]) => Promise<unknown>,
  notify: Notify,
): Promise<void> {
  try {
    const results = await core.call('readPendingCommandResults', []);
    const answer = await send([], results);
    if (results.length > 0) await core.call('deleteCommandResults', [results.map((result) => result.id)]);
    const empty: ShapedBatch = { storeId: null, changes: [], settle: [], rejected: [] };
    await settle(core, empty, answer, notify);
  } catch (error) {
    console.warn('[Sync] Could not deliver command outcomes', error);
  }
}
