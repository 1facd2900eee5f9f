// PIN hashes: the core stores and reads them only; hashing and checking happen here, in the
// shell, with bcrypt (cost 10, "$2b$"). Legacy rows may still hold a plain PIN.
import bcrypt from 'bcryptjs';

const BCRYPT_HASH = /^\$2[aby]?\$\d{2}\$[./A-Za-z0-9]{53}$/;
const COST = 10;

export function isBcryptHash(value: string): boolean {
  return BCRYPT_HASH.test(value);
}

/** A bcrypt hash is kept as it is; anything else is hashed with a fresh 16-byte salt. */
export async function hashPin(pin: string): Promise<string> {
  if (isBcryptHash(pin)) return pin;
  const salt = await bcrypt.genSalt(COST);  // bcryptjs writes the "$2b$" revision
  return bcrypt.hash(pin, salt);
}

/** Equal texts, compared in time that does not depend on where they differ. */
export function constantTimeEqual(a: string, b: string): boolean {
  let difference = a.length ^ b.length;
  const length = Math.max(a.length, b.length);
  for (let i = 0; i < length; i++) difference |= (a.charCodeAt(i % (a.length || 1)) || 0) ^ (b.charCodeAt(i % (b.length || 1)) || 0);
  return difference === 0;
}

export async function pinMatches(pin: string, stored: string | null | undefined): Promise<boolean> {
  if (!pin || !stored) return false;
  if (!isBcryptHash(stored)) return constantTimeEqual(pin, stored);
  try {
    return await bcrypt.compare(pin, stored);
  } catch {
    return false;
  }
}

export function needsPinRehash(stored: string | null | undefined): boolean {
  return typeof stored === 'string' && stored !== '' && !isBcryptHash(stored);
}
