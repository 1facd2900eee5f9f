import { describe, expect, it } from 'vitest';
import { API_BASE_URL, APP_NAME, APP_VERSION, BUILD_SHA, RECEIPT_FOOTER_DEFAULT, UPDATER_JSON_URL } from './app';

describe('build constants', () => {
  it('come from the shared constants file', () => {
    expect(APP_NAME).toBe('Tavimor');
    expect(APP_VERSION).toBe('0.0.43');
    expect(RECEIPT_FOOTER_DEFAULT).toBe('Thank you for your patronage!');
    expect(API_BASE_URL).toMatch(/\/api\/v1$/);
    expect(UPDATER_JSON_URL).toMatch(/\/updater\.json$/);
    expect(BUILD_SHA).toMatch(/^([0-9a-f]{8}|local)$/);
  });
});
