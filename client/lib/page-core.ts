import type { QueryClient } from '@tanstack/react-query';
import { reportDatabaseNotice, startCore, type CoreClient } from './core';
import { crashLogReporter, forwardCrashes } from './crash';
import { emitAppEvent } from './events/app-events';
import { invalidateTables } from './query';

/**
 * The page's core: touched tables refresh the query cache, app events reach the window, crashes the
 * core reports go to the crash log, and an unreadable saved image is reported.
 */
export function startPageCore(queryClient: QueryClient): CoreClient {
  return startCore({
    onTables: (tables) => void invalidateTables(queryClient, tables),
    onEvents: (events) => {
      for (const { name, detail } of events) emitAppEvent(name, detail);
    },
    onCrashes: (crashes) => forwardCrashes(crashLogReporter, crashes),
    onUnreadableImage: (notice) => {
      console.error('[DB] Failed to load saved data, starting fresh', notice.error);
      reportDatabaseNotice(notice);
    },
  });
}
