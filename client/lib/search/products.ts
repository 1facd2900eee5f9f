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

// Lower-casing, splitting and squashing happen once per list object: the till keeps one list
// while the cashier types, and a new list (after a refetch) is a new key.
const indexes = new WeakMap<readonly SearchableProduct[], IndexedProduct[]>();
let indexBuilds = 0;

function indexFor(products: readonly SearchableProduct[]): IndexedProduct[] {
  let index = indexes.get(products);
  if (!index) {
    index = products.map(indexProduct);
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

function fallbackDistance(entry: IndexedProduct, term: string, limit: number): number {
  const width = term.length + 2;
  let best = Infinity;
  const consider = (text: string) => {
    if (best === 0) return;
    const distance = distanceWithin(term, text.length > width ? text.slice(0, width) : text, limit);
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
  const index = indexFor(products);
  const words = splitWords(query);
  const squashed = squash(query);

  const scored: Array<{ product: T; score: number; name: string }> = [];
  for (let i = 0; i < index.length; i++) {
    const score = literalScore(index[i]!, query, words, squashed);
    if (score > 0) scored.push({ product: products[i]!, score, name: String(products[i]!.name ?? '') });
  }
  if (scored.length > 0) {
    scored.sort((a, b) => b.score - a.score || compareNames(a.name, b.name));
    return { results: scored.map((entry) => entry.product), isFuzzyFallback: false };
  }
  if (query.length < MIN_FUZZY_TERM_LENGTH) return { results: [], isFuzzyFallback: false };

  const limit = maxFuzzyDistanceFor(query.length);
  const near: Array<{ product: T; distance: number; name: string }> = [];
  for (let i = 0; i < index.length; i++) {
    const distance = fallbackDistance(index[i]!, query, limit);
    if (distance <= limit) near.push({ product: products[i]!, distance, name: String(products[i]!.name ?? '') });
  }
  near.sort((a, b) => a.distance - b.distance || compareNames(a.name, b.name));
  return { results: near.slice(0, FALLBACK_LIMIT).map((entry) => entry.product), isFuzzyFallback: true };
}
