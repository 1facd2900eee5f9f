export {
  MIN_FUZZY_TERM_LENGTH,
  boundedLevenshteinDistance,
  calculateLevenshteinDistance,
  maxFuzzyDistanceFor,
} from './levenshtein';
export { genericFuzzySearch } from './generic';
export { searchProducts, searchIndexBuildCount, type SearchableProduct } from './products';
export type { SearchResult } from './types';
export { findProductByBarcode, handleBarcodeScan, type BarcodeProduct, type BarcodeScanHandlers } from './barcode';
export {
  CROSS_SELL_TABLE,
  MAX_SUGGESTIONS,
  categoriesMatch,
  crossSellWants,
  getCrossSellSuggestions,
  type CrossSellLine,
  type CrossSellProduct,
  type CrossSellRule,
} from './cross-sell';
export { WEDGE_MAX_GAP_MS, WEDGE_MIN_LENGTH, anyDialogOpen, createWedgeListener, type WedgeListenerOptions } from './wedge';
