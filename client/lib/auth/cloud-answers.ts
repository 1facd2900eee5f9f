// Cloud answers are outside input: a till writes nothing from one until its shape is checked.
import type { CloudStore } from '../api/types';

/** The token of a sign-in, registration or re-link answer, or null unless it is a non-empty text. */
export function tokenFrom(answer: unknown): string | null {
  const token = (answer as { token?: unknown } | null)?.token;
  return typeof token === 'string' && token.length > 0 ? token : null;
}

/** An id the cloud sends as text or a number, as text; null for anything else. */
export function cloudIdFrom(value: unknown): string | null {
  if (typeof value === 'string') return value.length > 0 ? value : null;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/** The user id of a sign-in or registration answer. */
export function cloudUserIdFrom(answer: unknown): string | null {
  const user = (answer as { user?: unknown } | null)?.user;
  return user !== null && typeof user === 'object' ? cloudIdFrom((user as { id?: unknown }).id) : null;
}

/** The stores of a store list that have an id and a text name, ids as text; anything else is left out. */
export function cloudStoresFrom(answer: unknown): CloudStore[] {
  if (!Array.isArray(answer)) return [];
  const stores: CloudStore[] = [];
  for (const entry of answer) {
    if (entry === null || typeof entry !== 'object') continue;
    const id = cloudIdFrom((entry as { id?: unknown }).id);
    const name = (entry as { name?: unknown }).name;
    if (id !== null && typeof name === 'string') stores.push({ ...(entry as CloudStore), id, name });
  }
  return stores;
}
