import { distanceWithin, maxFuzzyDistanceFor, MIN_FUZZY_TERM_LENGTH } from './levenshtein';
import { compareNames, FALLBACK_LIMIT, normaliseTerm, splitWords, type SearchResult } from './types';

/** What the till's search needs of a product. */
export interface SearchableProduct {
  name?: string | null;
  generic_name?: string | null;
  barcode?: string | null;
}

interface IndexedProduct {
  name: string;
  generic: string;
  barcode: string;
  nameWords: string[];
  genericWords: string[];
  squashedName: string;
  squashedGeneric: string;
  squashedWords: string[];
}

const squash = (text: string): string => text.replace(/[^a-z0-9]/g, '');

function indexProduct(product: SearchableProduct): IndexedProduct {
  const name = String(product.name ?? '').toLowerCase();
  const generic = String(product.generic_name ?? '').toLowerCase();
  const nameWords = splitWords(name);
  return {
    name,
    generic,
    barcode: String(product.barcode ?? '').toLowerCase(),
    nameWords,
    genericWords: generic ? splitWords(generic) : [],
    squashedName: squash(name),
    squashedGeneric: squash(generic),
    squashedWords: nameWords.map(squash).filter((word) => word.length > 0),
  };
}

interface ListIndex {
  entries: IndexedProduct[];
  /** Positions of the list in locale order of names: ties are settled by walking it, never by sorting. */
  localeOrder: Int32Array;
}

// Lower-casing, splitting, squashing and the locale order of names happen once per list
// object: the till keeps one list while the cashier types, and a new list (after a refetch)
// is a new key.
const indexes = new WeakMap<readonly SearchableProduct[], ListIndex>();
let indexBuilds = 0;

function indexFor(products: readonly SearchableProduct[]): ListIndex {
  let index = indexes.get(products);
  if (!index) {
    const names = products.map((product) => String(product.name ?? ''));
    const order = Array.from(names.keys()).sort((a, b) => compareNames(names[a]!, names[b]!) || a - b);
    index = { entries: products.map(indexProduct), localeOrder: Int32Array.from(order) };
    indexes.set(products, index);
    indexBuilds++;
  }
  return index;
}

/** How many list objects have been indexed so far (for checks that a list is indexed once). */
export function searchIndexBuildCount(): number {
  return indexBuilds;
}

function literalScore(entry: IndexedProduct, term: string, words: string[], squashed: string): number {
  let score = 0;
  if (entry.name === term || entry.barcode === term || entry.generic === term) score += 100;
  if (entry.name.startsWith(term) || entry.generic.startsWith(term)) score += 50;
  if (words.every((word) => entry.name.includes(word) || entry.generic.includes(word) || entry.barcode.includes(word))) score += 20;
  if (score === 0 && squashed) {
    if (entry.squashedName === squashed || entry.squashedGeneric === squashed) score = 18;
    else if (entry.squashedName.startsWith(squashed) || (entry.squashedGeneric && entry.squashedGeneric.startsWith(squashed))) score = 14;
    else if (entry.squashedWords.some((word) => word.startsWith(squashed))) score = 12;
    else if (squashed.length >= 4 && (entry.squashedName.includes(squashed) || (entry.squashedGeneric && entry.squashedGeneric.includes(squashed)))) score = 6;
  }
  return score;
}

function fallbackDistance(entry: IndexedProduct, term: string, limit: number, seen: Map<string, number>): number {
  const width = term.length + 2;
  let best = Infinity;
  const consider = (text: string) => {
    if (best === 0) return;
    const prefix = text.length > width ? text.slice(0, width) : text;
    let distance = seen.get(prefix);
    if (distance === undefined) {
      distance = distanceWithin(term, prefix, limit);
      seen.set(prefix, distance);
    }
    if (distance < best) best = distance;
  };
  consider(entry.name);
  for (const word of entry.nameWords) consider(word);
  if (entry.generic) {
    consider(entry.generic);
    for (const word of entry.genericWords) consider(word);
  }
  if (entry.barcode) consider(entry.barcode);
  return best;
}

/** Ranks the till's products for a typed term; an empty term answers the list itself. */
export function searchProducts<T extends SearchableProduct>(term: string, products: readonly T[]): SearchResult<T> {
  const query = normaliseTerm(term);
  if (!query) return { results: products as T[], isFuzzyFallback: false };
  const { entries, localeOrder } = indexFor(products);
  const words = splitWords(query);
  const squashed = squash(query);

  // Walking the list in locale order and keeping one bucket per score orders by score, then
  // name, with no sort per key stroke.
  const byScore = new Map<number, T[]>();
  for (const i of localeOrder) {
    const score = literalScore(entries[i]!, query, words, squashed);
    if (score === 0) continue;
    const bucket = byScore.get(score);
    if (bucket) bucket.push(products[i]!);
    else byScore.set(score, [products[i]!]);
  }
  if (byScore.size > 0) {
    const scores = [...byScore.keys()].sort((a, b) => b - a);
    return { results: scores.flatMap((score) => byScore.get(score)!), isFuzzyFallback: false };
  }
  if (query.length < MIN_FUZZY_TERM_LENGTH) return { results: [], isFuzzyFallback: false };

  const limit = maxFuzzyDistanceFor(query.length);
  const byDistance: T[][] = Array.from({ length: limit + 1 }, () => []);
  const seen = new Map<string, number>();
  const keptWithin = (d: number) => byDistance.slice(0, d + 1).reduce((n, bucket) => n + bucket.length, 0);
  let reach = limit;
  for (const i of localeOrder) {
    const distance = fallbackDistance(entries[i]!, query, reach, seen);
    if (distance > reach) continue;
    byDistance[distance]!.push(products[i]!);
    // A later match (later in locale order) as far away as `reach` can no longer make the
    // list once enough matches at most that far are kept: look only for closer ones.
    while (reach >= 0 && keptWithin(reach) >= FALLBACK_LIMIT) reach--;
    if (reach < 0) break;
  }
  return { results: byDistance.flat().slice(0, FALLBACK_LIMIT), isFuzzyFallback: true };
}
