// @vitest-environment jsdom
// The cloud address the page's server names at run time: used unless the device holds its own
// override, and ignored when it would send the till's token in clear.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { API_BASE_URL } from '../constants/app';
import { getBaseURL, setBaseURL } from './client';
import { SERVED_ADDRESS_GLOBAL } from './served-address';

const serve = (address: unknown) => ((globalThis as Record<string, unknown>)[SERVED_ADDRESS_GLOBAL] = address);

describe('the served cloud address', () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>)[SERVED_ADDRESS_GLOBAL];
    setBaseURL('');
    vi.restoreAllMocks();
  });

  it.each([
    ['http://127.0.0.1:40123/api/v1', 'http://127.0.0.1:40123/api/v1'],
    ['https://cloud.example/api/v1', 'https://cloud.example/api/v1'],
    ['http://cloud.example/api/v1', API_BASE_URL],
    [42, API_BASE_URL],
    [undefined, API_BASE_URL],
  ])('%s gives %s', (served, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    serve(served);
    setBaseURL('');
    expect(getBaseURL()).toBe(expected);
  });

  it("gives way to the device's own override, and comes back when that is removed", () => {
    serve('http://127.0.0.1:40123/api/v1');
    setBaseURL('https://override.example/api/v1');
    expect(getBaseURL()).toBe('https://override.example/api/v1');
    setBaseURL('');
    expect(getBaseURL()).toBe('http://127.0.0.1:40123/api/v1');
  });
});
