// Emptying the till before it takes another store's data: the core empties the database in
// one transaction, then the keys that describe the outgoing store's sync and session go.
import type { CoreClient } from '../core';
import { STORAGE_KEYS } from '../storage/keys';

const OUTGOING_STORE_KEYS = [
  STORAGE_KEYS.lastSyncTime,
  STORAGE_KEYS.recentUsers,
  STORAGE_KEYS.suggestions,
  STORAGE_KEYS.syncUniqueSkipCounts,
  STORAGE_KEYS.syncHealthDeficitState,
  STORAGE_KEYS.lastSyncHealthCheck,
  STORAGE_KEYS.orphanRequeueMarker,
  STORAGE_KEYS.lastAuditLogPrune,
  STORAGE_KEYS.posCart,
];

/** Throws, with nothing changed, when the database could not be emptied. */
export async function clearDatabaseForNewStore(core: CoreClient): Promise<void> {
  await core.call('clearDatabaseForNewStore', []);
  for (const key of OUTGOING_STORE_KEYS) {
    try {
      globalThis.localStorage?.removeItem(key);
    } catch (error) {
      console.warn(`Failed to clear ${key} during store transition`, error);
    }
  }
}
