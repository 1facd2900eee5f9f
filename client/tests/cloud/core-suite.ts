/// <reference types="node" />
// The frame of a test suite that runs the shell's flows over the real WebAssembly core against
// a local cloud: both start once for the suite; each test starts with empty browser storage,
// no token, the API pointed at the cloud and quiet console errors and warnings.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { setBaseURL } from '../../lib/api/client';
import { clearToken } from '../../lib/api/token';
import { loadRealCore, type RealCore } from '../../lib/auth/testing/real-core';
import { startLocalCloud, type LocalCloud } from './local-cloud';

/**
 * Registers the suite's hooks in the calling `describe`; `take` receives the cloud and the core
 * once they run. With `freshDatabase`, each test also starts on a new empty database.
 */
export function cloudAndCoreSuite(take: (cloud: LocalCloud, core: RealCore) => void, options: { freshDatabase?: boolean } = {}) {
  let cloud: LocalCloud | undefined;
  let core: RealCore | undefined;
  beforeAll(async () => {
    cloud = await startLocalCloud();
    core = await loadRealCore();
    take(cloud, core);
  });
  afterAll(async () => {
    await cloud?.stop();
  });
  beforeEach(() => {
    localStorage.clear();
    clearToken();
    setBaseURL(cloud!.api);
    if (options.freshDatabase) {
      core!.wasm.open(null);
      core!.wasm.call('initDatabase', []);
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
}
