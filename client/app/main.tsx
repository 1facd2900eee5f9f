import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportDatabaseNotice, startCore, type LegacySchemaDiagnosis } from '../lib/core';
import { emitAppEvent } from '../lib/events/app-events';
import { crashLogReporter, forwardCrashes, installCrashLog } from '../lib/crash';
import { logFatalCrash } from '../lib/frame/crash-log';
import { createQueryClient, invalidateTables } from '../lib/query';
import { App } from './App';
import { GenericErrorPage } from './GenericErrorPage';
import './styles.css';

installCrashLog();
const queryClient = createQueryClient();
const core = startCore({
  onTables: (tables) => void invalidateTables(queryClient, tables),
  // App events reach the rest of the page as window events.
  onEvents: (events) => {
    for (const { name, detail } of events) emitAppEvent(name, detail);
  },
  onCrashes: (crashes) => forwardCrashes(crashLogReporter, crashes),
  onUnreadableImage: (notice) => {
    console.error('[DB] Failed to load saved data, starting fresh', notice.error);
    reportDatabaseNotice(notice);
  },
});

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
