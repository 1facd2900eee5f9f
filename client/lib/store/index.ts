export { StoreProvider, type StoreServices } from './StoreProvider';
export { useStore, type StoreContextValue } from './store-context';
export { installSyncRunner, syncRunner, SYNC_ALREADY_IN_PROGRESS, type SyncResult, type SyncRunner } from './sync';
export { applyThemeClass, isInAppPath, terminology } from './terminology';
