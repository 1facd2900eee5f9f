// The last API calls of this page, for diagnostics: a ring on the window global.

export interface ApiLogEntry {
  timestamp: string;
  type: 'request' | 'response' | 'error';
  method: string;
  url: string;
  status?: number;
  durationMs?: number;
  error?: string;
  payload?: unknown;
}

export const API_LOG_LIMIT = 50;

type LogHolder = { __TVR_API_LOGS__?: ApiLogEntry[] };

export function getApiLogs(): ApiLogEntry[] {
  const holder = globalThis as LogHolder;
  if (!Array.isArray(holder.__TVR_API_LOGS__)) holder.__TVR_API_LOGS__ = [];
  return holder.__TVR_API_LOGS__;
}

export function addLogToBuffer(entry: ApiLogEntry): void {
  const logs = getApiLogs();
  logs.push(entry);
  if (logs.length > API_LOG_LIMIT) logs.splice(0, logs.length - API_LOG_LIMIT);
}
