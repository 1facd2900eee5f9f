// Builds the check-only pages into tests/dist, apart from the shipped dist/. Everything they
// load lives under /tests/, so the test server can serve both folders side by side.
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { appConstants } from '../scripts/app-constants';

const clientDir = fileURLToPath(new URL('..', import.meta.url));

/**
 * The check pages, each built from the one shell in tests/check-page.html around its
 * tests/<name>/main.tsx. The frame's own pages keep the desktop title bar's inset; the others
 * draw from the top.
 */
const checkPages: Record<string, { title: string; frameInset?: boolean }> = {
  'settings-check': { title: 'Local settings check' },
  'frame-check': { title: 'Frame check', frameInset: true },
  'catalog-check': { title: 'Catalog check' },
  'cloud-link-check': { title: 'Cloud link check' },
  'desktop-road': { title: 'Desktop road check', frameInset: true },
  'records-check': { title: 'Records check' },
  'checkout-check': { title: 'Checkout check' },
  'procurement-check': { title: 'Procurement check' },
  'returns-check': { title: 'Returns check' },
  'core-worker-check': { title: 'Core worker check' },
};

const shellFile = (name: string) => resolve(clientDir, 'tests', `${name}.html`);

/** Answers each check page's HTML from the shell, so no page needs a file of its own. */
function checkShells(): Plugin {
  const shell = readFileSync(resolve(clientDir, 'tests/check-page.html'), 'utf8');
  const byFile = new Map(Object.entries(checkPages).map(([name, page]) => [shellFile(name), { name, ...page }]));
  return {
    name: 'check-shells',
    enforce: 'pre',
    resolveId(id) {
      return byFile.has(id) ? id : null;
    },
    load(id) {
      const page = byFile.get(id);
      if (!page) return null;
      return shell
        .replace('{{title}}', page.title)
        .replace('{{bodyStyle}}', page.frameInset ? '' : ' style="--ostra-top: 0px"')
        .replace('{{name}}', page.name);
    },
  };
}

export default defineConfig({
  root: clientDir,
  publicDir: false,
  plugins: [checkShells(), react(), tailwindcss()],
  define: { __APP_CONSTANTS__: JSON.stringify(appConstants()) },
  worker: { format: 'es' },
  build: {
    outDir: resolve(clientDir, 'tests/dist'),
    emptyOutDir: true,
    assetsDir: 'tests/assets',
    target: 'es2022',
    rollupOptions: {
      input: Object.fromEntries(Object.keys(checkPages).map((name) => [name, shellFile(name)])),
    },
  },
});
