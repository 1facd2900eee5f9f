// The till's services tab: its category chips and what the search text and the chosen chip keep.
import type { PosService } from '../../../lib/core/pure-ops';
import { ALL_CATEGORIES, distinctNames } from '../products/grouping';

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export const serviceCategory = (service: PosService): string => trimmed(service.category);
export const serviceCode = (service: PosService): string => trimmed(service.code);

/** The distinct non-empty trimmed categories, sorted. */
export const serviceCategories = (services: readonly PosService[]): string[] => distinctNames(services, serviceCategory);

/** The chosen category exactly, then name, code or category containing the search text. */
export function filterServices(services: readonly PosService[], category: string, searchText: string): PosService[] {
  const term = searchText.trim().toLowerCase();
  return services.filter((service) => {
    if (category !== ALL_CATEGORIES && serviceCategory(service) !== category) return false;
    if (!term) return true;
    return [String(service.name ?? ''), serviceCode(service), serviceCategory(service)].some((field) => field.toLowerCase().includes(term));
  });
}
