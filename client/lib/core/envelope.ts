// Readers of the parts of a core answer envelope, tolerant of anything malformed.
import type { CoreEvent, CoreLog, CoreLogLevel } from './types';

const LEVELS: readonly CoreLogLevel[] = ['debug', 'info', 'log', 'warn', 'error'];

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function readTables(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((t): t is string => typeof t === 'string') : [];
}

export function readEvents(value: unknown): CoreEvent[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((e): CoreEvent[] => {
    if (isRecord(e) && typeof e.name === 'string') return [{ name: e.name, detail: e.detail ?? null }];
    return [];
  });
}

export function readLogs(value: unknown): CoreLog[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((l): CoreLog[] => {
    if (!isRecord(l) || typeof l.message !== 'string') return [];
    const level = LEVELS.includes(l.level as CoreLogLevel) ? (l.level as CoreLogLevel) : 'log';
    return [{ level, message: l.message }];
  });
}
