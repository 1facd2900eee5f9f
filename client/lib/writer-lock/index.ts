export { initWriterLock, WRITER_LOCK_NAME, HANDOFF_CHANNEL_NAME, TAKEOVER_TIMEOUT_MS } from './writer-lock';
export type { ReadOnlyReason, TakeoverOutcome, WriterLock } from './writer-lock';
export { ALWAYS_WRITER, type WriterTab } from './types';
export { writerTabOver } from './tab';
