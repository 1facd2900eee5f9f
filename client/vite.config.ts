import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { appConstants } from './scripts/app-constants';
import { CROSS_ORIGIN_ISOLATION } from './scripts/cross-origin-isolation.mjs';
import { servedCloudAddress } from './scripts/served-cloud-address';

export default defineConfig({
  plugins: [react(), tailwindcss(), servedCloudAddress()],
  define: { __APP_CONSTANTS__: JSON.stringify(appConstants()) },
  // The core worker loads the WebAssembly build with a dynamic import.
  worker: { format: 'es' },
  build: { outDir: 'dist', target: 'es2022' },
  server: { host: '127.0.0.1', headers: CROSS_ORIGIN_ISOLATION },
  preview: { host: '127.0.0.1', headers: CROSS_ORIGIN_ISOLATION },
});
