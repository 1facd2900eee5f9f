// A check-only page, never shipped: the Catalog tab inside the real frame with the identity and
// store providers (the signed-in frame supplies them in the app), and the camera scanner on
// its own, so browser tests can drive both against the worker core.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { InventoryCatalogPage } from '../../app/inventory/InventoryCatalogPage';
import { CameraScannerDialog } from '../../components/scanner';
import { Button } from '../../components/ui';
import { AuthProvider } from '../../lib/auth';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';
import { StoreProvider } from '../../lib/store';

function ScannerCheck() {
  const [open, setOpen] = useState(false);
  const [scanned, setScanned] = useState('');
  return (
    <main className="grid gap-3 p-6">
      <Button id="open-scanner" onClick={() => setOpen(true)}>
        Scan
      </Button>
      <p id="scanned">{scanned}</p>
      <CameraScannerDialog isOpen={open} onClose={() => setOpen(false)} onScanSuccess={setScanned} />
    </main>
  );
}

function CheckPage() {
  const view = new URLSearchParams(window.location.search).get('view');
  if (view === 'scanner') return <ScannerCheck />;
  return (
    <AuthProvider>
      <StoreProvider>
        <InventoryCatalogPage />
      </StoreProvider>
    </AuthProvider>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// The checks seed rows through the same core the page reads.
Object.assign(globalThis, { __catalogCheck: { call: (op: string, args: unknown[]) => core.call(op as never, args as never) } });

const router = createBrowserRouter([{ path: '*', element: <CheckPage /> }]);
const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');
createRoot(container).render(
  <StrictMode>
    <RootLayout core={core} queryClient={queryClient}>
      <RouterProvider router={router} />
    </RootLayout>
  </StrictMode>,
);
