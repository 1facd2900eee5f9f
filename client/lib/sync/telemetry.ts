// The delivered-edit age counters: how long accepted changes waited in the queue. The core
// counts each settled batch; the counters wait in local storage until the next push report.
import { readKey, removeKey, STORAGE_KEYS, writeJson } from '../storage/keys';
import type { DeliveredAges } from './push-types';

const BUCKETS = ['under_1m', 'under_5m', 'under_1h', 'under_1d', 'over_1d'] as const;

function parse(text: string | null): DeliveredAges | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (value === null || typeof value !== 'object') return null;
    const ages = {} as DeliveredAges;
    for (const bucket of BUCKETS) {
      const count = value[bucket];
      ages[bucket] = typeof count === 'number' && Number.isFinite(count) && count > 0 ? Math.floor(count) : 0;
    }
    return ages;
  } catch {
    return null;
  }
}

/** The counters since the last report, or null when none are kept. */
export function peekDeliveredAges(): DeliveredAges | null {
  return parse(readKey(STORAGE_KEYS.syncDeliveredAges));
}

/** Reads the counters and removes them. */
export function drainDeliveredAges(): DeliveredAges | null {
  const ages = peekDeliveredAges();
  removeKey(STORAGE_KEYS.syncDeliveredAges);
  return ages;
}

/** Adds one batch's counts to the kept counters. */
export function addDeliveredAges(batch: DeliveredAges | null | undefined): void {
  if (!batch || BUCKETS.every((bucket) => !batch[bucket])) return;
  try {
    const kept = peekDeliveredAges() ?? { under_1m: 0, under_5m: 0, under_1h: 0, under_1d: 0, over_1d: 0 };
    for (const bucket of BUCKETS) kept[bucket] += batch[bucket] ?? 0;
    writeJson(STORAGE_KEYS.syncDeliveredAges, kept);
  } catch (error) {
    console.warn('[Sync] Could not record delivered edit ages:', error);
  }
}
