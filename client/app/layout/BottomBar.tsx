import { Home, MoreHorizontal, ShoppingCart, Users } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { useRaisesToasts } from '../../lib/ui/toast-clearance';
import { cn } from '../../lib/ui/cn';
import { navIcon } from './nav-icons';
import { isItemActive, isMoreActive } from './rules';

export function BottomBar({ storeType, onMore }: { storeType: string; onMore: () => void }) {
  const { pathname } = useLocation();
  const bar = useRaisesToasts<HTMLElement>();
  const Inventory = navIcon('/inventory', storeType);
  const tab = (to: string, label: string, Icon: typeof Home) => (
    <Link
      to={to}
      aria-current={isItemActive(pathname, to) ? 'page' : undefined}
      className={cn('flex flex-1 flex-col items-center gap-0.5 py-2 text-[11px] font-medium', isItemActive(pathname, to) ? 'text-primary' : 'text-muted-foreground')}
    >
      <Icon aria-hidden className="size-5" />
      {label}
    </Link>
  );
  return (
    <nav ref={bar} id="bottom-bar" aria-label="Bottom" className="fixed inset-x-0 bottom-0 z-30 flex items-end border-t border-border bg-card pb-[var(--ostra-bottom)] lg:hidden">
      {tab('/dashboard', 'Home', Home)}
      {tab('/inventory', 'Inventory', Inventory)}
      <div className="flex flex-1 justify-center">
        <Link to="/pos" aria-label="Point of Sale" className="-mt-5 flex size-14 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-lg">
          <ShoppingCart aria-hidden className="size-6" />
        </Link>
      </div>
      {tab('/customers', 'Customers', Users)}
      <button
        type="button"
        id="bottom-bar-more"
        onClick={onMore}
        aria-current={isMoreActive(pathname) ? 'page' : undefined}
        className={cn('flex flex-1 flex-col items-center gap-0.5 py-2 text-[11px] font-medium', isMoreActive(pathname) ? 'text-primary' : 'text-muted-foreground')}
      >
        <MoreHorizontal aria-hidden className="size-5" />
        More
      </button>
    </nav>
  );
}
