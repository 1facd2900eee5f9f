// The signed-in feature routes, every one inside the frame. A page not built yet draws an empty
// body there; its own route element replaces the empty one when it lands.
import { Outlet, type RouteObject } from 'react-router';
import { AuthProvider } from '../../lib/auth';
import { StoreProvider } from '../../lib/store';
import { DashboardLayout } from './DashboardLayout';
import { RequireRole } from './RequireRole';

/** Who is signed in and which store is active, for every page of the router. */
export function SessionRoot() {
  return (
    <AuthProvider>
      <StoreProvider>
        <Outlet />
      </StoreProvider>
    </AuthProvider>
  );
}

export function EmptyPage() {
  return <div data-empty-page />;
}

function LayoutOutlet() {
  return (
    <DashboardLayout>
      <Outlet />
    </DashboardLayout>
  );
}

const page = (path: string, element = <EmptyPage />): RouteObject => ({ path, element });
const managers = (path: string): RouteObject => page(path, <RequireRole>{<EmptyPage />}</RequireRole>);

export const featureRoutes: RouteObject = {
  element: <LayoutOutlet />,
  children: [
    page('/dashboard'),
    page('/inventory/*'),
    page('/pos'),
    page('/prescriptions'),
    page('/customers'),
    managers('/procurement/*'),
    page('/expenses'),
    page('/reports'),
    managers('/activity-log'),
    managers('/settings/*'),
    page('/help'),
  ],
};
