import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportDatabaseNotice, startCore, type LegacySchemaDiagnosis } from '../lib/core';
import { createQueryClient, invalidateTables } from '../lib/query';
import { App } from './App';
import './styles.css';

const queryClient = createQueryClient();
const core = startCore({
  onTables: (tables) => void invalidateTables(queryClient, tables),
  // App events reach the rest of the page as window events.
  onEvents: (events) => {
    for (const { name, detail } of events) window.dispatchEvent(new CustomEvent(name, { detail }));
  },
  onUnreadableImage: (notice) => {
    console.error('[DB] Failed to load saved data, starting fresh', notice.error);
    reportDatabaseNotice(notice);
  },
});

// For support sessions: run from the browser console.
(globalThis as { diagnoseLegacySchema?: () => Promise<LegacySchemaDiagnosis> }).diagnoseLegacySchema = () =>
  core.call('diagnoseLegacySchema', []);

// Open now rather than at the first screen's query; failures are retried by later calls.
core.call('initDatabase', []).catch((error: unknown) => console.error('[DB] Failed to initialize database:', error));

const root = document.getElementById('root');
if (!root) throw new Error('The page has no #root element.');

createRoot(root).render(
  <StrictMode>
    <App core={core} queryClient={queryClient} />
  </StrictMode>,
);
