import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startCore } from '../lib/core';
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
});

const root = document.getElementById('root');
if (!root) throw new Error('The page has no #root element.');

createRoot(root).render(
  <StrictMode>
    <App core={core} queryClient={queryClient} />
  </StrictMode>,
);
