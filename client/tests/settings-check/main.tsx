// A check-only page, never shipped: one system setting written and read back through the core
// inside the real frame, so browser tests can drive the database path with a form.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { DatabaseNotice } from '../../components/database-notice/DatabaseNotice';
import { SystemConfigForm } from '../../components/system-config/SystemConfigForm';
import { useCore } from '../../lib/core';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';

function SettingsCheckPage() {
  const core = useCore();
  return (
    <main className="mx-auto grid w-full max-w-xl gap-4 px-5 pt-[calc(var(--ostra-top)+24px)]">
      <p id="mode" className="text-xs font-medium text-muted-foreground">
        {core.kind === 'desktop' ? 'Desktop' : 'Browser'}
      </p>
      <DatabaseNotice />
      <h1 className="text-sm font-semibold text-muted-foreground">Local settings check</h1>
      <SystemConfigForm />
    </main>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');
createRoot(container).render(
  <StrictMode>
    <RootLayout core={core} queryClient={queryClient}>
      <SettingsCheckPage />
    </RootLayout>
  </StrictMode>,
);
