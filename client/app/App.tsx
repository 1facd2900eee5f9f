import type { QueryClient } from '@tanstack/react-query';
import { createBrowserRouter, RouterProvider, useRouteError, type RouteObject } from 'react-router';
import type { CoreClient } from '../lib/core';
import { ExpensesPage } from './expenses/ExpensesPage';
import { CustomerManagement } from './customers/CustomersPage';
import { HomePage } from './home/HomePage';
import { InventoryCatalogPage } from './inventory/InventoryCatalogPage';
import { featureRoutes, SessionRoot } from './layout/routes';
import { RequireRole } from './layout/RequireRole';
import { LoginPage } from './login/LoginPage';
import { ReportsPage } from './reports/ReportsPage';
import { NotFoundPage } from './NotFoundPage';
import { POSSystem } from './pos';
import { PrescriptionManagement } from './prescriptions/PrescriptionsPage';
import { RootLayout } from './RootLayout';

// A page that throws goes on to the frame's error boundary, which shows the error screen.
function PassToErrorBoundary(): never {
  throw useRouteError();
}

export const routes: RouteObject[] = [
  {
    errorElement: <PassToErrorBoundary />,
    element: <SessionRoot />,
    children: [
      { path: '/', element: <HomePage /> },
      { path: '/login', element: <LoginPage /> },
      // Built pages take their place in the frame; the rest draw its empty body.
      {
        element: featureRoutes.element,
        children: [
          { path: '/inventory/catalog', element: <InventoryCatalogPage /> },
          { path: '/expenses', element: <RequireRole allowSalesStaff>{<ExpensesPage />}</RequireRole> },
          { path: '/reports', element: <ReportsPage /> },
          { path: '/customers', element: <CustomerManagement /> },
          { path: '/prescriptions', element: <PrescriptionManagement /> },
          { path: '/pos', element: <POSSystem /> },
          ...(featureRoutes.children ?? []),
        ],
      },
      { path: '*', element: <NotFoundPage /> },
    ],
  },
];

const router = createBrowserRouter(routes);

export function App({ core, queryClient }: { core: CoreClient; queryClient: QueryClient }) {
  return (
    <RootLayout core={core} queryClient={queryClient}>
      <RouterProvider router={router} />
    </RootLayout>
  );
}
