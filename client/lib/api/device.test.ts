// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../storage/keys';
import { getDeviceId, getDeviceLabel } from './device';

describe('device identity', () => {
  beforeEach(() => localStorage.clear());

  it('makes the device id once and keeps it', () => {
    const id = getDeviceId();
    expect(id).toMatch(/^TVR-[0-9A-Z]{9}$/);
    expect(getDeviceId()).toBe(id);
    expect(localStorage.getItem(STORAGE_KEYS.deviceId)).toBe(id);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0', false, 'Edge on Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 OPR/106.0', false, 'Opera on Linux'],
    ['Opera/9.80 (Windows NT 6.1) Presto/2.12', false, 'Opera on Windows'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36', false, 'Chrome on Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Safari/604.1', false, 'Safari on iOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0; rv:121.0) Gecko/20100101 Firefox/121.0', false, 'Firefox on macOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15', false, 'Safari on macOS'],
    ['curl/8.0', false, 'a browser on an unknown OS'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', true, 'Desktop App (Linux)'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Edg/120.0', true, 'Desktop App (Windows)'],
  ])('labels %s (desktop %s) as %s', (userAgent, desktop, label) => {
    expect(getDeviceLabel(userAgent, desktop)).toBe(label);
  });

  it('is an unknown device outside a browser', () => {
    expect(getDeviceLabel(null, false)).toBe('Unknown device');
  });
});
