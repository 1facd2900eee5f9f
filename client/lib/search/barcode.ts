// Barcode lookup at the till: a scanned text against each product's barcode and the text of
// its live batch numbers. Runs on every scan over the page's whole list, so the lower-cased
// keys are built once per list object.

/** What a barcode lookup reads of a product of the point-of-sale list. */
export interface BarcodeProduct {
  barcode?: string | null;
  /** The numbers of the product's live batches joined by ", ". */
  batch_number?: string | null;
}

const lookups = new WeakMap<readonly BarcodeProduct[], Map<string, number>>();

function lookupFor(products: readonly BarcodeProduct[]): Map<string, number> {
  let lookup = lookups.get(products);
  if (!lookup) {
    lookup = new Map();
    // Keys are kept only for their first holder, so the first product in list order wins.
    products.forEach((product, index) => {
      for (const value of [product.barcode, product.batch_number]) {
        const key = String(value ?? '').toLowerCase();
        if (key && !lookup!.has(key)) lookup!.set(key, index);
      }
    });
    lookups.set(products, lookup);
  }
  return lookup;
}

/**
 * The first product whose barcode or batch-number text equals the scanned text (trimmed, any
 * case); null when none does or the text is blank. A batch-number text of several batches
 * ("B1, B2") matches only as a whole.
 */
export function findProductByBarcode<T extends BarcodeProduct>(text: string, products: readonly T[]): T | null {
  const key = text.trim().toLowerCase();
  if (!key) return null;
  const index = lookupFor(products).get(key);
  return index === undefined ? null : products[index]!;
}

export interface BarcodeScanHandlers<T> {
  /** Handles the found product as a tap on it. */
  onProduct(product: T): void;
  clearSearch(): void;
  success(message: string): void;
  error(message: string): void;
  displayName?(name: string): string;
}

/**
 * A barcode from the wedge scanner, the camera or Enter in the search field: the found product
 * is handled as a tap and the search text cleared; otherwise the cashier is told. Answers
 * whether a product was found; blank text does nothing.
 */
export function handleBarcodeScan<T extends BarcodeProduct & { name?: string | null }>(
  text: string,
  products: readonly T[],
  handlers: BarcodeScanHandlers<T>,
): boolean {
  if (!text.trim()) return false;
  const product = findProductByBarcode(text, products);
  if (!product) {
    handlers.error(`No product found for barcode: ${text.trim()}`);
    return false;
  }
  handlers.onProduct(product);
  handlers.clearSearch();
  const name = String(product.name ?? '');
  handlers.success(`Scanned: ${handlers.displayName ? handlers.displayName(name) : name}`);
  return true;
}
