import type { PosService } from '../../../lib/core/pure-ops';

export interface ServicesTabProps {
  searchText: string;
  /** "Clear filters" empties the header's search text as well as the category. */
  onClearSearch(): void;
  onTapService(service: PosService): void;
}

/** The active store's services: chips, contained search and cards. */
export function ServicesTab(_props: ServicesTabProps) {
  return <div data-services-tab />;
}
