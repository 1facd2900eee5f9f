// How the till's product grid is arranged: category chips, the category filter, and the
// groups (suggested, recently sold, commonly sold, other) the cards fall into. Plain functions,
// so the screen memoises them and tests read them without a page.
import { compareNames } from '../../../lib/search/types';
import { placesById } from './places';

export type ProductGroup = 'suggested' | 'recent' | 'popular' | 'other';

export const GROUP_BADGES: Record<ProductGroup, string | null> = {
  suggested: 'Suggested',
  recent: 'Recent',
  popular: 'Popular',
  other: null,
};

export interface ProductSection<T> {
  key: 'suggested' | 'recent' | 'all' | 'results';
  /** Null for the single grid of search results. */
  title: string | null;
  products: readonly T[];
  /** Shown in place of cards when the section has none. */
  emptyText?: string;
}

export const ALL_CATEGORIES = 'all';

interface Categorised {
  category_name?: unknown;
  [field: string]: unknown;
}

const categoryOf = (product: Categorised): string => (typeof product.category_name === 'string' ? product.category_name : '');

/** The distinct non-empty names of a list, sorted: what the category chips after "All" show. */
export function distinctNames<T>(items: readonly T[], nameOf: (item: T) => string): string[] {
  const names = new Set<string>();
  for (const item of items) {
    const name = nameOf(item);
    if (name) names.add(name);
  }
  return [...names].sort(compareNames);
}

export const categoryNames = (products: readonly Categorised[]): string[] => distinctNames(products, categoryOf);

/** The list itself for "all", so the search index built for it is shared. */
export function filterByCategory<T extends Categorised>(products: readonly T[], category: string): readonly T[] {
  if (category === ALL_CATEGORIES) return products;
  return products.filter((product) => categoryOf(product) === category);
}

/** Each product of a special group, mapped to the first group that holds it. */
export type GroupSets = ReadonlyMap<string, Exclude<ProductGroup, 'other'>>;

export function groupSets(suggestedIds: Iterable<string>, recentIds: Iterable<string>, popularIds: Iterable<string>): GroupSets {
  const groups = new Map<string, Exclude<ProductGroup, 'other'>>();
  const add = (ids: Iterable<string>, group: Exclude<ProductGroup, 'other'>) => {
    for (const id of ids) if (!groups.has(id)) groups.set(id, group);
  };
  add(suggestedIds, 'suggested');
  add(recentIds, 'recent');
  add(popularIds, 'popular');
  return groups;
}

export const groupOf = (id: string, sets: GroupSets): ProductGroup => sets.get(id) ?? 'other';

export interface GroupingInput<T> {
  /** The category-filtered, searched list, in its own order. */
  products: readonly T[];
  groups: GroupSets;
  /** With search text the results form one grid in group order; without, three sections. */
  searching: boolean;
}

/** The places in `products` of the products some group holds, in list order. */
function groupedPlaces<T extends { id: string }>(products: readonly T[], groups: GroupSets, stable: boolean): number[] {
  const places: number[] = [];
  const positions = stable ? placesById(products) : null;
  if (positions) {
    for (const id of groups.keys()) {
      const at = positions.get(id);
      if (at !== undefined) places.push(at);
    }
    return places.sort((a, b) => a - b);
  }
  for (let i = 0; i < products.length; i++) if (groups.has(products[i]!.id)) places.push(i);
  return places;
}

/** `head` followed by `products` without the places given (ascending), copied in runs. */
function withoutPlaces<T>(head: readonly T[], products: readonly T[], places: readonly number[]): readonly T[] {
  if (places.length === 0 && head.length === 0) return products;
  const runs: T[][] = [];
  let from = 0;
  for (const place of places) {
    if (place > from) runs.push(products.slice(from, place));
    from = place + 1;
  }
  if (from < products.length) runs.push(products.slice(from));
  return head.concat(...runs);
}

/**
 * Every product falls into its first matching group; each group keeps the list's order. The
 * special groups hold a handful of products, so a list none of them touches is used as it is,
 * and the rest of a list is copied around the grouped ones rather than product by product.
 */
export function groupProducts<T extends { id: string }>(input: GroupingInput<T>): ProductSection<T>[] {
  const { products, searching } = input;
  const groups: Record<Exclude<ProductGroup, 'other'>, T[]> = { suggested: [], recent: [], popular: [] };
  // Without search text the list is the catalogue or one category of it, the same object from
  // one sale to the next; search results are new on every key.
  const places = input.groups.size > 0 ? groupedPlaces(products, input.groups, !searching) : [];
  for (const place of places) {
    const product = products[place]!;
    groups[input.groups.get(product.id)!].push(product);
  }
  if (searching) {
    return [{ key: 'results', title: null, products: withoutPlaces([...groups.suggested, ...groups.recent, ...groups.popular], products, places) }];
  }
  const sections: ProductSection<T>[] = [
    { key: 'suggested', title: 'Goes well with cart', products: groups.suggested, emptyText: 'Add items to cart to see smart suggestions' },
  ];
  if (groups.recent.length > 0) sections.push({ key: 'recent', title: 'Recently sold', products: groups.recent });
  const all = withoutPlaces(groups.popular, products, places);
  if (all.length > 0) sections.push({ key: 'all', title: 'All products', products: all });
  return sections;
}

/** How many units of each product the cart holds (service lines are not products). */
export function cartQuantities(lines: readonly { id: string; product_id?: unknown; item_type?: unknown; quantity: number }[]): Map<string, number> {
  const quantities = new Map<string, number>();
  for (const line of lines) {
    if (line.item_type === 'service') continue;
    const id = typeof line.product_id === 'string' ? line.product_id : line.id;
    quantities.set(id, (quantities.get(id) ?? 0) + (Number(line.quantity) || 0));
  }
  return quantities;
}

/** The products whose quantity in the cart went up between two counts. */
export function raisedProducts(before: ReadonlyMap<string, number>, after: ReadonlyMap<string, number>): string[] {
  const raised: string[] = [];
  for (const [id, quantity] of after) if (quantity > (before.get(id) ?? 0)) raised.push(id);
  return raised;
}
