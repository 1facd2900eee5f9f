export { DatabaseProvider } from './DatabaseProvider';
export { useDatabase, DEFAULT_DATABASE_STATE, type DatabaseState } from './database-context';
export { STARTUP_TASKS, type StartupTask } from './startup';
