// A check-only page, never shipped: the real app with a scripted sync run in place of the
// engine, so browser checks can drive the sync-status widget through every state; with
// ?engine=real the page's own engine runs instead, against whatever cloud storage names. It
// opens at the route named by ?path=.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { routes } from '../../app/App';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';
import { installSyncRunner, type SyncResult } from '../../lib/store';
import { startSyncEngine } from '../../lib/sync/engine';

interface Script {
  /** The next runs' answer; `hang` keeps a run open until `release()`. */
  result: SyncResult | 'hang' | 'throw401';
}

const ok: SyncResult = { success: true, pushed: 0, pulled: 0, error: null, refusal: null };
const check = {
  script: { result: ok } as Script,
  runs: [] as Array<{ manual: boolean; at: number }>,
  running: false,
  release: () => undefined as void,
};
let release: (() => void) | null = null;
check.release = () => {
  release?.();
  release = null;
};

const params = new URLSearchParams(location.search);
const realEngine = params.get('engine') === 'real';

installSyncRunner({
  async sync(options = {}) {
    if (check.running) return { success: false, pushed: 0, pulled: 0, error: 'Sync already in progress', refusal: null };
    check.runs.push({ manual: options.manual === true, at: Date.now() });
    check.running = true;
    try {
      const result = check.script.result;
      if (result === 'hang') {
        await new Promise<void>((resolve) => (release = resolve));
        return ok;
      }
      if (result === 'throw401') throw new Error('Request failed with status 401');
      if (result.success) {
        // As a push would: every queued row is delivered.
        const queued = await core.call('getPendingSyncItems', [true]);
        await core.call('markSynced', [queued.map((row) => Number(row.id)), []]);
        localStorage.setItem('last_sync_time', new Date().toISOString());
      }
      return result;
    } finally {
      check.running = false;
    }
  },
  isSyncRunning: () => check.running,
  checkSyncHealth: async () => undefined,
});
const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// The page's own core client, so a check's writes reach the change listeners as a screen's do.
Object.assign(globalThis, { __frameCheck: Object.assign(check, { core }) });
if (realEngine) Object.assign(check, { engine: startSyncEngine({ core, queryClient }) });

const path = params.get('path') ?? '/dashboard';
history.replaceState(null, '', path);
// Made after the address is set, so the app's routes see the path asked for.
const router = createBrowserRouter(routes);

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');
createRoot(container).render(
  <StrictMode>
    <RootLayout core={core} queryClient={queryClient}>
      <RouterProvider router={router} />
    </RootLayout>
  </StrictMode>,
);
