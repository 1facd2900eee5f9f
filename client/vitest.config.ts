import { defineConfig } from 'vitest/config';
import { appConstants } from './scripts/app-constants';

export default defineConfig({
  define: { __APP_CONSTANTS__: JSON.stringify(appConstants()) },
  test: {
    include: ['{app,components,lib}/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['./vitest.setup.ts'],
    // Many tests drive the real core, bcrypt or a local cloud; on a busy 2-core machine a few
    // take longer than the 5 s default without anything being wrong.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
