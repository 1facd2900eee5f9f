// Words that differ by store type; a store type not listed uses the retail words.
const TERMS: Record<string, Record<string, string>> = {
  pharmacy: { product: 'Product', products: 'Products', registration_number: 'NAFDAC Number', category: 'Therapeutic Class', stock: 'Stock Level' },
  grocery: { product: 'Item', products: 'Items', registration_number: 'Registration No.', category: 'Department', stock: 'Quantity' },
  supermarket: { product: 'Product', products: 'Products', registration_number: 'Reg. Number', category: 'Aisle/Category', stock: 'Stock' },
  retail: { product: 'Product', products: 'Products', registration_number: 'Reg. No', category: 'Category', stock: 'Stock' },
};

/** The store type's word for `term`; a term not listed comes back unchanged. */
export function terminology(storeType: string, term: string): string {
  const words = TERMS[storeType] ?? TERMS.retail!;
  return words[term] ?? term;
}

/** Every "theme-" class goes; "theme-<theme>" is added unless the theme is "default". */
export function applyThemeClass(root: { classList: DOMTokenList } | null | undefined, theme: string): void {
  if (!root) return;
  for (const name of [...root.classList]) if (name.startsWith('theme-')) root.classList.remove(name);
  if (theme !== 'default') root.classList.add(`theme-${theme}`);
}

/** Only an in-app path: one leading "/", never "//" (another host) or a scheme. */
export function isInAppPath(path: unknown): path is string {
  return typeof path === 'string' && /^\/(?![/\\])/.test(path);
}
