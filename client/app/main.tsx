import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import type { LegacySchemaDiagnosis } from '../lib/core';
import { installCrashLog } from '../lib/crash';
import { logFatalCrash } from '../lib/frame/crash-log';
import { startPageCore } from '../lib/page-core';
import { createQueryClient } from '../lib/query';
import { startSyncEngine } from '../lib/sync/engine';
import { App } from './App';
import { GenericErrorPage } from './GenericErrorPage';
import './styles.css';

installCrashLog();
const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// Every sync of the page (frame widget, store provider, sign-in, set-up) runs through it.
startSyncEngine({ core, queryClient });

// For support sessions: run from the browser console.
(globalThis as { diagnoseLegacySchema?: () => Promise<LegacySchemaDiagnosis> }).diagnoseLegacySchema = () =>
  core.call('diagnoseLegacySchema', []);

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');

// An error that escapes even the frame's boundary: report it and show the plain error page.
const root = createRoot(container, {
  onUncaughtError: (error) => {
    console.error('Uncaught application error:', error);
    logFatalCrash(error);
    queueMicrotask(() => root.render(<GenericErrorPage />));
  },
});

// The database opens when the frame's database provider mounts.
root.render(
  <StrictMode>
    <App core={core} queryClient={queryClient} />
  </StrictMode>,
);
