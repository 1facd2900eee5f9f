// What a person reads when a cloud call never reached the cloud: one finished sentence naming
// the address the till tried, so a wrong or missing cloud is plain to see.
import { getBaseURL } from './client';
import { isUnreachable } from './errors';

export function unreachableMessage(address: string = getBaseURL()): string {
  return `Could not reach the Tavimor cloud at ${address}. Check the connection and try again.`;
}

/** The sentence for a failure that never reached the cloud; else the error's own message, else `fallback`. */
export function cloudFailureMessage(error: unknown, fallback: string): string {
  if (isUnreachable(error)) return unreachableMessage();
  return error instanceof Error && error.message ? error.message : fallback;
}
