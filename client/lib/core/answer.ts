import { CORE_BAD_ANSWER, CoreError } from './errors';
import type { CoreEvent, CoreSuccess } from './types';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readEvents(value: unknown): CoreEvent[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((e): CoreEvent[] => {
    if (isRecord(e) && typeof e.name === 'string') return [{ name: e.name, detail: e.detail ?? null }];
    return [];
  });
}

/**
 * Reads a core answer: a success envelope comes back normalised, a failure envelope or
 * anything malformed throws a CoreError. The one place answers are interpreted.
 */
export function settleAnswer(answer: unknown): CoreSuccess {
  if (!isRecord(answer)) {
    throw new CoreError('The database engine gave an unreadable answer.', CORE_BAD_ANSWER);
  }
  if ('error' in answer) {
    const tables = Array.isArray(answer.tables) ? answer.tables.filter((t): t is string => typeof t === 'string') : [];
    throw new CoreError(String(answer.error ?? ''), typeof answer.code === 'string' ? answer.code : '', tables);
  }
  if (!('result' in answer)) {
    throw new CoreError('The database engine gave an unreadable answer.', CORE_BAD_ANSWER);
  }
  const tables = Array.isArray(answer.tables) ? answer.tables.filter((t): t is string => typeof t === 'string') : [];
  return { result: answer.result, tables, events: readEvents(answer.events) };
}
