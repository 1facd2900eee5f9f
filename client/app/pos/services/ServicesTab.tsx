import { useQuery } from '@tanstack/react-query';
import { ConciergeBell, SearchX, TriangleAlert } from 'lucide-react';
import { useMemo, useState } from 'react';
import { EmptyState, Spinner } from '../../../components/ui';
import { useHasPermission } from '../../../lib/auth';
import { useCore } from '../../../lib/core';
import type { PosService } from '../../../lib/core/pure-ops';
import { queryKeys } from '../../../lib/query';
import { useStore } from '../../../lib/store';
import { useFormatCurrency } from '../../../lib/ui/display-case';
import { CategoryChips } from '../products/CategoryChips';
import { ALL_CATEGORIES } from '../products/grouping';
import { filterServices, serviceCategories, serviceCategory, serviceCode } from './service-filter';

export interface ServicesTabProps {
  searchText: string;
  /** "Clear filters" empties the header's search text as well as the category. */
  onClearSearch(): void;
  onTapService(service: PosService): void;
}

const NO_SERVICES: readonly PosService[] = [];

/** The active store's services: chips, contained search and cards. */
export function ServicesTab({ searchText, onClearSearch, onTapService }: ServicesTabProps) {
  const core = useCore();
  const { activeStoreId } = useStore();
  const formatMoney = useFormatCurrency();
  const canConfigure = useHasPermission(['manage_staff', 'manage_products']);
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const services = useQuery({
    ...queryKeys.services.pos(activeStoreId),
    queryFn: async () => (await core.call('getServices', [{ storeId: activeStoreId }])) as unknown as PosService[],
  });
  const all = services.data ?? NO_SERVICES;
  const categories = useMemo(() => serviceCategories(all), [all]);
  const shown = useMemo(() => filterServices(all, category, searchText), [all, category, searchText]);

  let body;
  if (services.isLoading) {
    body = (
      <div className="flex items-center justify-center gap-2 py-12 text-sm text-muted-foreground">
        <Spinner />
        Loading services catalog...
      </div>
    );
  } else if (services.isError && !services.data) {
    // A failed read must not pass for a store without services.
    body = (
      <EmptyState
        icon={<TriangleAlert />}
        title="Couldn't load services on this device"
        description="The services couldn't be read from this device's local database. Nothing is lost — try again."
        action={{ label: 'Retry', onClick: () => void services.refetch() }}
      />
    );
  } else if (all.length === 0) {
    body = canConfigure ? (
      <EmptyState
        icon={<ConciergeBell />}
        title="No services configured"
        description="Configure walk-in spa, styling, clinic, or repair services in the Inventory catalog to sell them here."
        action={{ label: 'Manage Services in Inventory', to: '/inventory/services' }}
      />
    ) : (
      <EmptyState icon={<ConciergeBell />} title="No services configured" description="No services configured for this store yet. Contact a store manager to configure services." />
    );
  } else if (shown.length === 0) {
    body = (
      <EmptyState
        icon={<SearchX />}
        title="No services found"
        description="No services matched your search or category filter."
        action={{
          label: 'Clear filters',
          onClick: () => {
            setCategory(ALL_CATEGORIES);
            onClearSearch();
          },
        }}
      />
    );
  } else {
    body = (
      <div className="grid grid-cols-2 gap-2 pb-2 sm:grid-cols-3 xl:grid-cols-4">
        {shown.map((service) => {
          const code = serviceCode(service);
          return (
            <button
              key={service.id}
              type="button"
              data-service-id={service.id}
              onClick={() => onTapService(service)}
              className="flex min-w-0 flex-col gap-1 rounded-xl border border-border bg-card p-3 text-left transition-colors hover:border-primary/50 hover:bg-muted/40 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
            >
              <span className="w-fit rounded-full bg-accent px-2 py-0.5 text-[10px] font-semibold text-accent-foreground">Service</span>
              <span className="line-clamp-2 text-sm font-medium leading-tight">{service.name}</span>
              <span className="truncate text-xs text-muted-foreground">
                {serviceCategory(service) || 'General Service'}
                {code ? ` • ${code}` : ''}
              </span>
              <span className="mt-auto flex items-end justify-between gap-2">
                <span className="text-sm font-semibold">{formatMoney(Number(service.price) || 0)}</span>
                <span className="text-xs text-muted-foreground">Non-stock</span>
              </span>
            </button>
          );
        })}
      </div>
    );
  }

  return (
    <div data-services-tab className="flex min-h-0 flex-1 flex-col gap-2">
      {categories.length > 0 ? <CategoryChips label="Service categories" categories={categories} value={category} onChange={setCategory} /> : null}
      <div className="min-h-0 flex-1 overflow-y-auto overscroll-contain">{body}</div>
    </div>
  );
}
