// One error type for every failed core call, whichever transport carried it. Screens show
// `message` (a finished sentence) and branch on `code`, never on the wording.

import { readEvents, readTables } from './envelope';
import type { CoreEvent } from './types';

export const CORE_ERROR = 'CORE_ERROR';
export const CORE_UNAVAILABLE = 'CORE_UNAVAILABLE';
export const CORE_BAD_ANSWER = 'CORE_BAD_ANSWER';

const FALLBACK_MESSAGE = 'The operation failed.';

export class CoreError extends Error {
  readonly code: string;
  /** Tables a failure answer still names: a rolled-back write refreshes them too. */
  readonly tables: readonly string[];
  /** App events of the failure (a write refused in a read-only tab). */
  readonly events: readonly CoreEvent[];

  constructor(message: string, code: string, tables: readonly string[] = [], events: readonly CoreEvent[] = []) {
    super(message || FALLBACK_MESSAGE);
    this.name = 'CoreError';
    this.code = code || CORE_ERROR;
    this.tables = tables;
    this.events = events;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}


function fromRecord(value: Record<string, unknown>): CoreError | null {
  // The core's own failure envelope says `error`; the host and Error objects say `message`.
  const message =
    typeof value.error === 'string' ? value.error : typeof value.message === 'string' ? value.message : null;
  if (message === null) return null;
  const code = typeof value.code === 'string' ? value.code : CORE_ERROR;
  return new CoreError(message, code, readTables(value.tables), readEvents(value.events));
}

/** Turns whatever a transport rejected with into a CoreError. */
export function toCoreError(reason: unknown): CoreError {
  if (reason instanceof CoreError) return reason;
  if (typeof reason === 'string') {
    // A host may reject with the serialised failure object instead of the bare sentence.
    const trimmed = reason.trim();
    if (trimmed.startsWith('{')) {
      try {
        const parsed: unknown = JSON.parse(trimmed);
        if (isRecord(parsed)) {
          const mapped = fromRecord(parsed);
          if (mapped) return mapped;
        }
      } catch {
        // not JSON: the string is the sentence
      }
    }
    return new CoreError(reason, CORE_ERROR);
  }
  if (isRecord(reason)) {
    const mapped = fromRecord(reason);
    if (mapped) return mapped;
  }
  return new CoreError(FALLBACK_MESSAGE, CORE_ERROR);
}
