// Where crash records end up: the crash-report service. The core hands records out in its
// answers ("crashes"); the shell forwards them through this interface, so tests can record
// them and the real service client can be slotted in without touching callers.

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

/** Keeps every record in memory: the stand-in until the service client is wired in. */
export function createRecordingCrashReporter(): CrashReporter & { readonly records: readonly CrashRecord[] } {
  const records: CrashRecord[] = [];
  return {
    records,
    report(record) {
      records.push(record);
    },
  };
}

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
