export {
  MIN_FUZZY_TERM_LENGTH,
  boundedLevenshteinDistance,
  calculateLevenshteinDistance,
  maxFuzzyDistanceFor,
} from './levenshtein';
export { genericFuzzySearch } from './generic';
export { searchProducts, searchIndexBuildCount, type SearchableProduct } from './products';
export type { SearchResult } from './types';
