// Where the core's crash records end up. The core hands them out in its answers ("crashes");
// a `direct` one goes straight to the crash-report service (it concerns the crash log's own
// rows), every other one through the crash log.
import { logCrash } from './crash-log';
import { captureWithService } from './service';

export interface CrashRecord {
  message: string;
  /** Context of a non-fatal report, such as {area, table, recordId}. */
  context?: Record<string, unknown>;
  /** Sent straight to the service, bypassing the local crash log. */
  direct?: boolean;
  tags?: Record<string, string>;
  extra?: Record<string, unknown>;
}

export interface CrashReporter {
  report(record: CrashRecord): void;
}

/** Keeps every record in memory (tests). */
export function createRecordingCrashReporter(): CrashReporter & { readonly records: readonly CrashRecord[] } {
  const records: CrashRecord[] = [];
  return {
    records,
    report(record) {
      records.push(record);
    },
  };
}

/** The page's reporter: the crash log, or the service for direct records. */
export const crashLogReporter: CrashReporter = {
  report(record) {
    if (record.direct) {
      captureWithService({ error: new Error(record.message), tags: record.tags ?? {}, extra: record.extra ?? {} });
      return;
    }
    void logCrash(new Error(record.message), false, record.context ?? {});
  },
};

function isCrashRecord(value: unknown): value is CrashRecord {
  return typeof value === 'object' && value !== null && typeof (value as { message?: unknown }).message === 'string';
}

/** Forwards the crash records of one core answer; a failing reporter never breaks the call. */
export function forwardCrashes(reporter: CrashReporter, crashes: unknown): void {
  if (!Array.isArray(crashes)) return;
  for (const crash of crashes) {
    if (!isCrashRecord(crash)) continue;
    try {
      reporter.report(crash);
    } catch (error) {
      console.error('Failed to report a crash record', error);
    }
  }
}
