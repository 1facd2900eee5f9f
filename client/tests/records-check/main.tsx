// A check-only page, never shipped: the expenses page, the Daily Close tab and the "Recent
// Sales" tab (which the till will hold) with the identity and store providers, so browser tests
// can drive them against the worker core.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider, useNavigate } from 'react-router';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { ExpensesPage } from '../../app/expenses/ExpensesPage';
import { ReportsPage } from '../../app/reports/ReportsPage';
import { RecentSalesTab } from '../../components/sales-records';
import { AuthProvider } from '../../lib/auth';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';
import { StoreProvider } from '../../lib/store';

// In the app the frame's page header holds "Add Expense", which opens the form through the address.
function ExpensesUnderHeader() {
  const navigate = useNavigate();
  return (
    <>
      <button type="button" onClick={() => navigate('?view=expenses&action=add')}>
        Add Expense
      </button>
      <ExpensesPage />
    </>
  );
}

function View() {
  const view = new URLSearchParams(window.location.search).get('view');
  if (view === 'reports') return <ReportsPage />;
  if (view === 'recent')
    return (
      <main className="mx-auto max-w-5xl p-4">
        <RecentSalesTab currency="NGN" onReturn={(sale) => document.body.setAttribute('data-return-started', String(sale.id))} />
      </main>
    );
  return <ExpensesUnderHeader />;
}

function CheckPage() {
  return (
    <AuthProvider>
      <StoreProvider>
        <View />
      </StoreProvider>
    </AuthProvider>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// The checks seed rows through the same core the page reads.
Object.assign(globalThis, {
  __recordsCheck: { call: (op: string, args: unknown[]) => core.call(op as never, args as never), save: () => core.saveDatabase() },
});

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
