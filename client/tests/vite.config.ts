// Builds the check-only pages into tests/dist, apart from the shipped dist/. Everything they
// load lives under /tests/, so the test server can serve both folders side by side.
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { appConstants } from '../scripts/app-constants';

const clientDir = fileURLToPath(new URL('..', import.meta.url));

export default defineConfig({
  root: clientDir,
  publicDir: false,
  plugins: [react(), tailwindcss()],
  define: { __APP_CONSTANTS__: JSON.stringify(appConstants()) },
  worker: { format: 'es' },
  build: {
    outDir: resolve(clientDir, 'tests/dist'),
    emptyOutDir: true,
    assetsDir: 'tests/assets',
    target: 'es2022',
    rollupOptions: {
      input: {
        'settings-check': resolve(clientDir, 'tests/settings-check.html'),
        'frame-check': resolve(clientDir, 'tests/frame-check.html'),
        'catalog-check': resolve(clientDir, 'tests/catalog-check.html'),
        'cloud-link-check': resolve(clientDir, 'tests/cloud-link-check.html'),
        'desktop-road': resolve(clientDir, 'tests/desktop-road.html'),
        'records-check': resolve(clientDir, 'tests/records-check.html'),
        'checkout-check': resolve(clientDir, 'tests/checkout-check.html'),
        'procurement-check': resolve(clientDir, 'tests/procurement-check.html'),
        'returns-check': resolve(clientDir, 'tests/returns-check.html'),
      },
    },
  },
});
