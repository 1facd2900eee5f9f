import { CORE_BAD_ANSWER, CoreError } from './errors';
import { isRecord, readEvents, readLogs, readTables } from './envelope';
import type { CoreEvent, CoreLog } from './types';

/** An answer read: its effects apply whether it succeeded or not. */
export interface SettledAnswer {
  result: unknown;
  /** Set when the call failed. */
  error: CoreError | null;
  tables: string[];
  events: CoreEvent[];
  logs: CoreLog[];
  /** Crash records for the crash log or the crash-report service. */
  crashes: unknown[];
}

/**
 * The core's answer text as the worker sends it, parsed once here: parsing text on the page
 * costs a fraction of cloning the same answer as an object across threads. Text that is not
 * JSON reads as null, which settles as an unreadable answer.
 */
export function parseAnswerText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** Reads a core answer, success or failure, into its result or error and its effects. */
export function settleAnswer(answer: unknown): SettledAnswer {
  if (!isRecord(answer) || !('error' in answer || 'result' in answer)) {
    const error = new CoreError('The database engine gave an unreadable answer.', CORE_BAD_ANSWER);
    return { result: undefined, error, tables: [], events: [], logs: [], crashes: [] };
  }
  const tables = readTables(answer.tables);
  const events = readEvents(answer.events);
  const logs = readLogs(answer.logs);
  const crashes = Array.isArray(answer.crashes) ? answer.crashes : [];
  if ('error' in answer) {
    const code = typeof answer.code === 'string' ? answer.code : '';
    const error = new CoreError(String(answer.error ?? ''), code, tables, events);
    return { result: undefined, error, tables, events, logs, crashes };
  }
  return { result: answer.result, error: null, tables, events, logs, crashes };
}
