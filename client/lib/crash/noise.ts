import { SYNC_NOISE } from '../constants/app';

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(error ?? '');
}

/** Failures that come and go with the network or the tab's role: never logged as crashes. */
export function isExpectedSyncNoise(error: unknown): boolean {
  const message = messageOf(error);
  return SYNC_NOISE.some((noise) => message.includes(noise));
}
