import { describe, expect, it } from 'vitest';
import { hashPin, isBcryptHash, needsPinRehash, pinMatches } from './pin';

describe('PIN hashes', () => {
  it('hashes with bcrypt $2b$ at cost 10, keeps an existing hash and checks both kinds', async () => {
    const hash = await hashPin('1234');
    expect(hash).toMatch(/^\$2b\$10\$/);
    expect(isBcryptHash(hash)).toBe(true);
    expect(await hashPin(hash)).toBe(hash);
    expect(await pinMatches('1234', hash)).toBe(true);
    expect(await pinMatches('4321', hash)).toBe(false);
    // A legacy row holds the plain PIN, which still signs in and asks to be re-hashed.
    expect(await pinMatches('1234', '1234')).toBe(true);
    expect(needsPinRehash('1234')).toBe(true);
    expect(needsPinRehash(hash)).toBe(false);
    expect(await pinMatches('', hash)).toBe(false);
    expect(await pinMatches('1234', null)).toBe(false);
    expect(await pinMatches('1234', '$2b$10$broken')).toBe(false);
  });
});
