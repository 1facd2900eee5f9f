import {
  ChartColumn,
  ClipboardList,
  History,
  LayoutDashboard,
  Package,
  Pill,
  Receipt,
  Settings,
  ShoppingCart,
  Truck,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';

const ICONS: Record<string, LucideIcon> = {
  '/dashboard': LayoutDashboard,
  '/pos': ShoppingCart,
  '/prescriptions': ClipboardList,
  '/customers': Users,
  '/procurement': Truck,
  '/expenses': Wallet,
  '/reports': ChartColumn,
  '/activity-log': History,
  '/settings': Settings,
  '/reports?tab=daily_close': Receipt,
};

/** The item's icon; inventory shows a pill for a pharmacy and a box otherwise. */
export function navIcon(path: string, storeType: string): LucideIcon {
  if (path === '/inventory') return storeType === 'pharmacy' ? Pill : Package;
  return ICONS[path] ?? Package;
}
