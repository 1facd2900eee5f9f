import { useEffect, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { PageSpinner } from '../../components/ui';
import { useAuth, useHasPermission } from '../../lib/auth';

export function roleAllows(
  viewer: { isAuthenticated: boolean; isAdmin: boolean; canManageStockBatch: boolean; role: string | null },
  allowSalesStaff: boolean,
  permitted: boolean,
): boolean {
  if (!viewer.isAuthenticated) return false;
  const role = viewer.isAdmin || viewer.canManageStockBatch || (allowSalesStaff && viewer.role === 'sales_staff');
  return role && permitted;
}

/** Guards one page: managers (and sales staff when allowed) holding the named permission. */
export function RequireRole({ children, allowSalesStaff = false, permission }: { children: ReactNode; allowSalesStaff?: boolean; permission?: string }) {
  const auth = useAuth();
  const navigate = useNavigate();
  const holdsPermission = useHasPermission(permission ?? []);
  // Until the core's answer about the user's keys is in, with the user's group read (a reload
  // starts with the role's keys alone), nothing is decided and the page shows it is loading.
  const decided = auth.held !== null && auth.held.userId === auth.user?.id && auth.held.settled;
  const allowed = roleAllows({ ...auth, role: auth.user?.role ?? null }, allowSalesStaff, !permission || holdsPermission);
  const refused = auth.isAuthenticated && decided && !allowed;

  useEffect(() => {
    if (!refused) return;
    toast.error("You don't have permission to access this page");
    navigate('/dashboard', { replace: true });
  }, [refused, navigate]);

  if (allowed) return <>{children}</>;
  return auth.isAuthenticated && !decided ? <PageSpinner /> : null;
}
