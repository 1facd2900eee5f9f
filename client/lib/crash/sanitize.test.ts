import { describe, expect, it } from 'vitest';
import { truncateForLog, truncateToLimit } from './limits';
import { sanitizePayload, sanitizeText } from './sanitize';

describe('sanitizePayload', () => {
  it.each([
    ['empty values as they are', null, null],
    ['a secret member and a nested access token', { pin: '1234', nested: { accessToken: 'abc', name: 'x' } }, { pin: '********', nested: { accessToken: '********', name: 'x' } }],
    ['every secret-looking key, any case', { Password: 'p', newPassword: 'q', credentials: {}, relinkCode: 'c', token: 't', note: 'n' }, { Password: '********', newPassword: '********', credentials: '********', relinkCode: '********', token: '********', note: 'n' }],
    ['a long list cut short', Array.from({ length: 11 }, (_, i) => i), ['Array(11)', 0, 1, 2, '...truncated']],
    ['a list of ten kept whole', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['a JSON text parsed and masked', '{"email":"a@b","password":"x"}', { email: 'a@b', password: '********' }],
    ['a plain text unchanged', 'not json', 'not json'],
    ['a sign-in answer', { token: 'secret', user: { id: 1 } }, { token: '********', user: { id: 1 } }],
  ])('%s', (_name, input, output) => {
    expect(sanitizePayload(input)).toEqual(output);
  });
});

describe('sanitizeText', () => {
  it.each([
    ['https://app.example/link?token=abc&store=1', 'https://app.example/link?token=********&store=1'],
    ['https://app.example/#access_token=xyz&state=2', 'https://app.example/#access_token=********&state=2'],
    ['Failed GET /api/v1/user?pin=1234 at line 2', 'Failed GET /api/v1/user?pin=******** at line 2'],
    ['https://app.example/inventory?tab=stock', 'https://app.example/inventory?tab=stock'],
    ['Error: nothing secret here', 'Error: nothing secret here'],
  ])('%s', (input, output) => {
    expect(sanitizeText(input)).toBe(output);
  });
});

describe('truncation', () => {
  it('marks a cut text; the limit variant ends exactly at the limit', () => {
    expect(truncateForLog('abcdef', 3)).toBe('abc…[truncated]');
    expect(truncateForLog('abc', 3)).toBe('abc');
    expect(truncateForLog(42)).toBe('42');
    expect(truncateToLimit('x'.repeat(50), 20)).toHaveLength(20);
    expect(truncateToLimit('short', 20)).toBe('short');
  });
});
