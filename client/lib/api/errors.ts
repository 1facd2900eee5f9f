// Failures of cloud calls. An HTTP answer carries `status` and `code`; a failure without a
// status (network, deadline, unreadable body) says whether the call was safe to send again,
// and one that never reached the cloud says so too.

export class ApiError extends Error {
  readonly status: number;
  readonly code: unknown;
  constructor(message: string, status: number, code: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
}

/** The answer's message (or "HTTP error! status: N"), then " - " and its `error` field when present. */
export function apiErrorFrom(status: number, body: Record<string, unknown>): ApiError {
  let message = typeof body.message === 'string' && body.message ? body.message : `HTTP error! status: ${status}`;
  if (body.error !== undefined && body.error !== null) {
    message += ` - ${typeof body.error === 'string' ? body.error : JSON.stringify(body.error)}`;
  }
  return new ApiError(message, status, body.code);
}

function mark(error: unknown, property: string, value: boolean): unknown {
  if (error !== null && typeof error === 'object') {
    try {
      Object.defineProperty(error, property, { value, configurable: true });
    } catch {
      // A frozen error stays as it is.
    }
  }
  return error;
}

/** Marks an error of a call that must not be sent twice (the cloud may have acted on it). */
export function markUnrepeatable(error: unknown): unknown {
  return mark(error, 'repeatable', false);
}

/**
 * Marks the platform's failure to connect (no route, refused, reset, blocked): its own words
 * ("Failed to fetch", "Load failed") differ by browser and tell a person nothing.
 */
export function markUnreachable(error: unknown): unknown {
  return mark(error, 'unreachable', true);
}

export function isUnreachable(error: unknown): boolean {
  return error !== null && typeof error === 'object' && (error as { unreachable?: unknown }).unreachable === true;
}

export function isUnrepeatable(error: unknown): boolean {
  return error !== null && typeof error === 'object' && (error as { repeatable?: unknown }).repeatable === false;
}
