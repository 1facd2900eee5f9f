// Every unexpected error of the page goes through logCrash: kept as a crash row (through the
// core), forwarded to the crash-report service and the cloud's client-error log with their own
// rate limits, and kept in local storage while no database is open. Nothing here throws.
import { getBaseURL } from '../api/client';
import { getDeviceId, getDeviceLabel } from '../api/device';
import { getToken } from '../api/token';
import { BUILD_SHA } from '../constants/app';
import { isOstra } from '../core/mode';
import { setFatalCrashLogger } from '../frame/crash-log';
import { readJson, removeKey, STORAGE_KEYS, writeJson } from '../storage/keys';
import { reportClientError } from './client-error';
import { MAX_CRASH_MESSAGE_LENGTH, MAX_FINGERPRINT_LENGTH, truncateForLog } from './limits';
import { isExpectedSyncNoise } from './noise';
import { sanitizePayload, sanitizeText } from './sanitize';
import { breadcrumbWithService, captureWithService, startCrashReportService } from './service';

export const SERVICE_INTERVAL_MS = 3_600_000;
export const CLIENT_ERROR_INTERVAL_MS = 300_000;
export const MAX_PENDING_CRASHES = 50;

/** A crash as kept in local storage until a database is open. */
export interface CrashRecord {
  id: string;
  message: string;
  stack: string;
  url: string;
  userAgent: string;
  platform: 'ostra' | 'web';
  timestamp: string;
  isFatal: boolean;
  /** Computed without an area, as the flush stores it. */
  fingerprint: string;
}

/** What the crash log needs of the core: one call. */
export interface CrashLogDatabase {
  call(op: string, args: unknown[]): Promise<unknown>;
}

let database: CrashLogDatabase | null = null;
const sentToService = new Map<string, number>();
const sentToClientErrorLog = new Map<string, number>();

/** The open database the crash rows go to; null while none is open. */
export function attachCrashLogDatabase(next: CrashLogDatabase | null): void {
  database = next;
}

/** Forgets this page's rate-limit tables (tests). */
export function resetCrashRateLimits(): void {
  sentToService.clear();
  sentToClientErrorLog.clear();
}

function describe(error: unknown): { message: string; stack: string; isError: boolean } {
  if (error instanceof Error) return { message: error.message || 'Unknown Error', stack: error.stack ?? '', isError: true };
  if (typeof error === 'string') return { message: error || 'Unknown Error', stack: '', isError: false };
  if (error !== null && typeof error === 'object') {
    const { message, stack } = error as { message?: unknown; stack?: unknown };
    let text = typeof message === 'string' ? message : '';
    if (!text) {
      try {
        text = JSON.stringify(error);
      } catch {
        text = '';
      }
    }
    return { message: text || 'Unknown Error', stack: typeof stack === 'string' ? stack : '', isError: false };
  }
  return { message: 'Unknown Error', stack: '', isError: false };
}

/** area|message|first stack line that is not blank and not the "Error..." header. */
export function crashFingerprint(area: string, message: string, stack: string): string {
  const line = stack.split('\n').map((l) => l.trim()).find((l) => l !== '' && !l.startsWith('Error')) ?? '';
  return `${area}|${message}|${line}`.slice(0, MAX_FINGERPRINT_LENGTH);
}

function platform(): 'ostra' | 'web' {
  const globals = globalThis as { __OSTRA__?: unknown };
  return globals.__OSTRA__ !== undefined || isOstra() ? 'ostra' : 'web';
}

function newId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

function pageUrl(): string {
  return sanitizeText(globalThis.location?.href ?? '');
}

function dueAndMark(table: Map<string, number>, key: string, interval: number, now: number): boolean {
  const last = table.get(key);
  if (last !== undefined && now - last < interval) return false;
  table.set(key, now);
  return true;
}

function pendingCrashes(): CrashRecord[] {
  const stored = readJson<unknown>(STORAGE_KEYS.pendingCrashes, []);
  return Array.isArray(stored) ? (stored as CrashRecord[]) : [];
}

function queueCrash(record: CrashRecord): void {
  try {
    const records = [...pendingCrashes(), record].slice(-MAX_PENDING_CRASHES);
    localStorage.setItem(STORAGE_KEYS.pendingCrashes, JSON.stringify(records));
  } catch (error) {
    console.error('[Logger] Failed to write error to localStorage', error);
  }
}

export async function logCrash(error: unknown, isFatal = false, context: Record<string, unknown> = {}): Promise<void> {
  try {
    const timestamp = new Date().toISOString();
    const deviceId = getDeviceId();
    const deviceLabel = getDeviceLabel();
    const described = describe(error);
    const message = truncateForLog(sanitizeText(described.message), MAX_CRASH_MESSAGE_LENGTH);
    const stack = sanitizeText(described.stack);
    const safeContext = (sanitizePayload(context ?? {}) ?? {}) as Record<string, unknown>;
    const area = typeof safeContext.area === 'string' ? safeContext.area : '';
    const record: CrashRecord = {
      id: newId(),
      message,
      stack,
      url: pageUrl(),
      userAgent: globalThis.navigator?.userAgent ?? '',
      platform: platform(),
      timestamp,
      isFatal,
      fingerprint: crashFingerprint('', message, stack),
    };

    if (isExpectedSyncNoise(error) || isExpectedSyncNoise(described.message)) {
      console.warn(`[CRASH LOGGER] Skipping report for expected sync noise: ${message}`, safeContext);
      return;
    }
    console.error(`[CRASH LOGGER] Capturing error: ${message}`, record, safeContext);
    const fingerprint = crashFingerprint(area, message, stack);
    const now = Date.now();

    if (safeContext.informational === true) {
      breadcrumbWithService(area || 'report', message, safeContext);
    } else if (dueAndMark(sentToService, fingerprint, SERVICE_INTERVAL_MS, now)) {
      const captured = new Error(message);
      if (described.isError) captured.name = (error as Error).name;
      captured.stack = stack || captured.stack;
      captureWithService({
        error: captured,
        tags: { platform: record.platform, fatal: String(isFatal), device_id: deviceId, device_name: deviceLabel, build_sha: BUILD_SHA, area },
        extra: { url: record.url, userAgent: record.userAgent, context: safeContext },
      });
    }

    const clientErrorPost = dueAndMark(sentToClientErrorLog, fingerprint, CLIENT_ERROR_INTERVAL_MS, now)
      ? reportClientError(
          'CRASH',
          area ? `client-crash/${area}` : 'client-crash',
          isFatal ? 500 : 200,
          message,
          { stack, deviceId, deviceLabel, buildSha: BUILD_SHA, isFatal, ...safeContext },
          getBaseURL(),
          getToken(),
        ).catch(() => undefined)
      : Promise.resolve();

    const page = { url: record.url, userAgent: record.userAgent, platform: record.platform, timestamp, deviceId, deviceLabel, fingerprint };
    try {
      if (!database) throw new Error('No database is open yet.');
      await database.call('logCrash', [{ message, stack }, isFatal, safeContext, page]);
    } catch (failure) {
      console.warn('[Logger] SQLite not available, queueing crash to localStorage:', failure);
      queueCrash(record);
    }
    await clientErrorPost;
  } catch (failure) {
    console.error('[CRASH LOGGER] Failed to log a crash', failure);
  }
}

/** Moves the crashes kept in local storage into the database, all in one core call. */
export async function flushPendingCrashes(target: CrashLogDatabase | null = database): Promise<void> {
  try {
    const stored = pendingCrashes();
    if (stored.length === 0) return;
    if (!target) throw new Error('No database is open yet.');
    // Ids first, so a record flushed twice (a second tab, a key that would not go) lands once.
    const records = stored.slice(-MAX_PENDING_CRASHES).map((record) => {
      const message = truncateForLog(sanitizeText(String(record.message ?? '')), MAX_CRASH_MESSAGE_LENGTH);
      const stack = sanitizeText(String(record.stack ?? ''));
      return {
        ...record,
        id: typeof record.id === 'string' && record.id ? record.id : newId(),
        message,
        stack,
        url: sanitizeText(String(record.url ?? '')),
        fingerprint: crashFingerprint('', message, stack),
      };
    });
    writeJson(STORAGE_KEYS.pendingCrashes, records);
    console.log(`[Logger] Flushing ${records.length} pending crashes from localStorage to SQLite...`);
    await target.call('flushPendingCrashes', [records]);
    // Crashes queued while the flush ran stay for the next one.
    const flushed = new Set(records.map((record) => record.id));
    const left = pendingCrashes().filter((record) => !flushed.has(record.id));
    if (left.length === 0) removeKey(STORAGE_KEYS.pendingCrashes);
    else writeJson(STORAGE_KEYS.pendingCrashes, left);
    console.log('[Logger] Successfully flushed pending crashes');
  } catch (error) {
    console.error('[Logger] Failed to flush pending crashes:', error);
  }
}

/** Makes the crash log the frame's fatal crash logger and starts the crash-report service. */
export function installCrashLog(): () => void {
  startCrashReportService();
  return setFatalCrashLogger((error) => void logCrash(error, true));
}
