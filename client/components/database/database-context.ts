import { createContext, useContext } from 'react';

export interface DatabaseState {
  /** False until the database is open. */
  isReady: boolean;
  /** The browser says it has no network. */
  isOffline: boolean;
  /** The client runs inside the desktop host. */
  isOstraApp: boolean;
  /** Another tab holds the writer lock (or none can be had), so this tab cannot save. */
  isReadOnlyTab: boolean;
  /** Why opening the database failed, or null. */
  error: Error | null;
}

export const DEFAULT_DATABASE_STATE: DatabaseState = {
  isReady: false,
  isOffline: false,
  isOstraApp: false,
  isReadOnlyTab: false,
  error: null,
};

export const DatabaseContext = createContext<DatabaseState>(DEFAULT_DATABASE_STATE);

export function useDatabase(): DatabaseState {
  return useContext(DatabaseContext);
}
