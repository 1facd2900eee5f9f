import { defineConfig } from 'vitest/config';
import { appConstants } from './scripts/app-constants';

export default defineConfig({
  define: { __APP_CONSTANTS__: JSON.stringify(appConstants()) },
  test: {
    include: ['{app,components,lib}/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
