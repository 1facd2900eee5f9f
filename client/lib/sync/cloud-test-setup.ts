// Test set-up shared by the sync tests that run against a local cloud: each test starts on an
// empty database with no token, pointed at the test's cloud, with the expected noise muted.
import { vi } from 'vitest';
import { setBaseURL } from '../api/client';
import { clearToken } from '../api/token';
import type { RealCore } from '../auth/testing/real-core';

export function freshTillFor(core: RealCore, apiUrl: string): void {
  localStorage.clear();
  clearToken();
  setBaseURL(apiUrl);
  core.wasm.open(null);
  core.wasm.call('initDatabase', []);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
}
