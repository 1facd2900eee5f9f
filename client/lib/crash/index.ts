export { addLogToBuffer, getApiLogs, type ApiLogEntry } from './api-log';
export { reportClientError } from './client-error';
export {
  attachCrashLogDatabase,
  crashFingerprint,
  flushPendingCrashes,
  installCrashLog,
  logCrash,
  type CrashLogDatabase,
} from './crash-log';
export * from './limits';
export { isExpectedSyncNoise } from './noise';
export { crashLogReporter, forwardCrashes, type CrashReporter } from './reporter';
export { sanitizePayload, sanitizeText } from './sanitize';
export { breadcrumbWithService, captureWithService, startCrashReportService } from './service';
