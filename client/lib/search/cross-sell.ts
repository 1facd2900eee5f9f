// Cross-sell suggestions ("Goes well with cart"): a fixed table of rules and category groups
// read against the cart, then the first products of the list that fit. Recomputed on every
// cart change over the page's whole list, so the per-product texts are lower-cased once per
// list object and categories are matched once per distinct category.

export interface CrossSellRule {
  /** Matched loosely against a cart line's category; null = none. */
  category: string | null;
  /** Any of them contained in a cart line's name fires the rule. */
  keywords: readonly string[];
  suggestCategories: readonly string[];
  suggestNames: readonly string[];
}

/** The rules and the groups of categories that sell together, as one table. */
export const CROSS_SELL_TABLE: { groups: readonly (readonly string[])[]; rules: readonly CrossSellRule[] } = {
  groups: [
    ['Antimalarials', 'Antityphoids', 'Antipyretics', 'Vitamins & Supplements'],
    ['Cough & Cold', 'Respiratory', 'Antihistamines', 'Vitamins & Supplements'],
    ['Analgesics', 'Antipyretics', 'Vitamins & Supplements'],
    ['Antacids', 'Digestives', 'Probiotics'],
    ['First Aid', 'Antiseptics', 'Vitamins & Supplements'],
    ['Dermatologicals', 'Skin Care', 'Antifungals'],
    ['Antidiabetics', 'Cardiovascular', 'Vitamins & Supplements'],
    ['Family Planning', 'Sexual Health'],
  ],
  rules: [
    rule('Analgesics', ['pain relief', 'painkiller'], ['Antacids', 'Vitamins', 'Vitamins & Supplements']),
    rule('Antimalarials', [], ['Vitamins', 'Vitamins & Supplements', 'Analgesics', 'Antipyretics']),
    rule('Antityphoids', ['typhoid'], ['Antimalarials', 'Antipyretics', 'Vitamins', 'Vitamins & Supplements']),
    rule('Antibiotics', [], ['Vitamins', 'Vitamins & Supplements', 'Probiotics']),
    rule('Antipyretics', ['fever', 'paracetamol', 'panadol'], ['Analgesics', 'Vitamins', 'Vitamins & Supplements']),
    rule('Cough & Cold', ['cough syrup', 'cold and flu'], ['Vitamins', 'Vitamins & Supplements', 'Lozenges']),
    rule('Respiratory', [], ['Vitamins', 'Vitamins & Supplements', 'Lozenges']),
    rule('Antihistamines', ['allergy', 'antiallergic'], ['Nasal Sprays', 'Eye Care', 'Eye Drops']),
    rule('Antacids', ['indigestion', 'acidity'], ['Probiotics', 'Analgesics']),
    rule('Digestives', [], ['Probiotics', 'Antacids']),
    rule('Antidiabetics', ['diabetes', 'insulin', 'glucometer'], ['Vitamins', 'Vitamins & Supplements'], ['Glucometer Strips', 'Test Strips']),
    rule('Cardiovascular', ['hypertension', 'blood pressure'], ['Vitamins', 'Vitamins & Supplements']),
    rule('Dermatologicals', ['skin cream', 'ointment'], ['Skin Care', 'Sunscreen'], ['Moisturizer', 'Sunscreen']),
    rule('Eye Care', ['eye drop'], [], ['Eye Wash', 'Reading Glasses']),
    rule('Ear Care', ['ear drop'], [], ['Cotton Buds']),
    rule('Vitamins', [], ['Vitamins & Supplements', 'Probiotics']),
    rule('Vitamins & Supplements', [], ['Vitamins', 'Probiotics']),
    rule('Family Planning', ['contraceptive', 'condom'], [], ['Lubricant Gel']),
    rule('First Aid', ['wound care', 'bandage', 'plaster'], [], ['Antiseptic', 'Cotton Wool', 'Bandage']),
    rule('Antiseptics', [], [], ['Cotton Wool', 'Bandage', 'Wound Dressing']),
    rule('Sexual Health', [], ['Vitamins', 'Vitamins & Supplements'], ['Lubricant Gel']),
    rule('Oral Care', ['dental'], [], ['Mouthwash', 'Dental Floss']),
    rule('Antifungals', ['fungal', "athlete's foot"], [], ['Foot Powder', 'Antiseptic']),
    rule('Antivirals', [], ['Vitamins', 'Vitamins & Supplements']),
    rule('Baby Products', [], [], ['Baby Wipes', 'Baby Oil', 'Molfix Diapers', 'Pampers', 'Baby Powder']),
    rule(null, ['bread', 'sliced bread', 'loaf'], [], ['Lipton tea', 'Milo', 'Blue Band', 'Butter', 'Milk']),
    rule(null, ['toothbrush', 'tooth brush', 'toothpaste', 'tooth paste'], [], ['Colgate', 'Close Up', 'Listerine', 'Dental Floss', 'Toothpaste', 'Mouthwash']),
    rule(null, ['diaper', 'pampers', 'molfix'], [], ['Baby Wipes', 'Baby Oil', 'Baby Powder']),
    rule(null, ['soap', 'bathing soap', 'dettol'], [], ['Sponge', 'Body Lotion', 'Vaseline']),
    rule('Grains & Staples', ['rice', 'beans', 'garri', 'semovita'], [], ['Cooking Oil', 'Seasoning Cubes', 'Salt']),
    rule('Beverages', ['soft drink', 'malt', 'juice'], [], ['Biscuits', 'Snacks', 'Chin Chin']),
    rule('Cleaning Supplies', ['detergent', 'bleach', 'disinfectant'], [], ['Air Freshener', 'Hand Gloves', 'Sponge']),
    rule('Cosmetics', ['makeup', 'cosmetic'], [], ['Cotton Pads', 'Makeup Remover']),
    rule('Phone Accessories', ['phone charger', 'earpiece', 'earphone'], [], ['Screen Protector', 'Power Bank', 'Phone Case']),
    rule('Stationery', ['notebook', 'exercise book'], [], ['Pen', 'Pencil', 'Ruler']),
  ],
};

function rule(category: string | null, keywords: string[], suggestCategories: string[], suggestNames: string[] = []): CrossSellRule {
  return { category, keywords, suggestCategories, suggestNames };
}

export const MAX_SUGGESTIONS = 4;

/** What a suggestion reads of a cart line. */
export interface CrossSellLine {
  id: string;
  product_id?: string | null;
  name?: string | null;
  category_name?: string | null;
  category?: string | null;
}

/** What a suggestion reads of a product of the point-of-sale list. */
export interface CrossSellProduct {
  id: string;
  name?: string | null;
  category_name?: string | null;
  stock?: number | null;
}

/** Both non-empty and one holds the other: "Vitamins" matches "Vitamins & Supplements". */
export function categoriesMatch(a: string, b: string): boolean {
  return a.length > 0 && b.length > 0 && (a.includes(b) || b.includes(a));
}

const lower = (value: unknown): string => String(value ?? '').toLowerCase();

const table = {
  groups: CROSS_SELL_TABLE.groups.map((group) => group.map((member) => member.toLowerCase())),
  rules: CROSS_SELL_TABLE.rules.map((entry) => ({
    category: lower(entry.category),
    keywords: entry.keywords.map(lower),
    suggestCategories: entry.suggestCategories.map(lower),
    suggestNames: entry.suggestNames.map(lower),
  })),
};

interface ListTexts {
  /** Every name in lower case, joined by line breaks (no suggested name holds one). */
  joinedNames: string;
  /** Where each product's name starts in `joinedNames`. */
  nameStarts: Int32Array;
  /** Each product's index into `categories`. */
  categoryOf: Int32Array;
  categories: string[];
}

const listTexts = new WeakMap<readonly CrossSellProduct[], ListTexts>();

function textsFor(products: readonly CrossSellProduct[]): ListTexts {
  let texts = listTexts.get(products);
  if (!texts) {
    const categories: string[] = [];
    const seen = new Map<string, number>();
    const categoryOf = new Int32Array(products.length);
    const nameStarts = new Int32Array(products.length);
    let offset = 0;
    const names = products.map((product, i) => {
      const category = lower(product.category_name);
      let at = seen.get(category);
      if (at === undefined) {
        at = categories.push(category) - 1;
        seen.set(category, at);
      }
      categoryOf[i] = at;
      const name = lower(product.name).replace(/\n/g, ' ');
      nameStarts[i] = offset;
      offset += name.length + 1;
      return name;
    });
    texts = { joinedNames: names.join('\n'), nameStarts, categoryOf, categories };
    listTexts.set(products, texts);
  }
  return texts;
}

/** Marks the products whose name holds any of `wanted`: one native scan of the joined names per wanted name. */
function markNameHits(texts: ListTexts, wanted: Iterable<string>): Uint8Array | null {
  let hits: Uint8Array | null = null;
  const { joinedNames, nameStarts } = texts;
  for (const name of wanted) {
    for (let at = joinedNames.indexOf(name); at !== -1; at = joinedNames.indexOf(name, at + 1)) {
      // the last product whose name starts at or before `at`
      let low = 0;
      let high = nameStarts.length - 1;
      while (low < high) {
        const mid = (low + high + 1) >> 1;
        if (nameStarts[mid]! <= at) low = mid;
        else high = mid - 1;
      }
      hits ??= new Uint8Array(nameStarts.length);
      hits[low] = 1;
    }
  }
  return hits;
}

/** The categories and names the cart asks for, and the cart's own categories, in lower case. */
export function crossSellWants(cart: readonly CrossSellLine[]): { categories: Set<string>; names: Set<string>; cartCategories: Set<string> } {
  const categories = new Set<string>();
  const names = new Set<string>();
  const cartCategories = new Set<string>();
  for (const line of cart) {
    const name = lower(line.name);
    const category = lower(line.category_name ?? line.category);
    if (category) cartCategories.add(category);
    for (const entry of table.rules) {
      const fires = categoriesMatch(entry.category, category) || entry.keywords.some((keyword) => name.includes(keyword));
      if (!fires) continue;
      for (const c of entry.suggestCategories) categories.add(c);
      for (const n of entry.suggestNames) names.add(n);
    }
    for (const group of table.groups) {
      if (group.some((member) => categoriesMatch(member, category))) for (const member of group) categories.add(member);
    }
  }
  return { categories, names, cartCategories };
}

/**
 * Up to 4 products for the cart, in list order: in stock, not already in the cart, of a
 * suggested category or holding a suggested name; when none fits, products of the cart's own
 * categories; none for an empty cart or list.
 */
export function getCrossSellSuggestions<T extends CrossSellProduct>(cart: readonly CrossSellLine[], products: readonly T[], limit = MAX_SUGGESTIONS): T[] {
  if (cart.length === 0 || products.length === 0) return [];
  const { categories, names, cartCategories } = crossSellWants(cart);
  const inCart = new Set<string>();
  for (const line of cart) {
    inCart.add(line.id);
    if (line.product_id) inCart.add(line.product_id);
  }
  const texts = textsFor(products);
  const matchesAny = (wanted: Set<string>) => texts.categories.map((category) => [...wanted].some((w) => categoriesMatch(w, category)));
  const candidate = (i: number) => Number(products[i]!.stock ?? 0) > 0 && !inCart.has(products[i]!.id);
  const found: T[] = [];
  const collect = (categoryWanted: boolean[], nameHits: Uint8Array | null) => {
    if (!categoryWanted.includes(true) && !nameHits) return;
    const { categoryOf } = texts;
    for (let i = 0; i < products.length && found.length < limit; i++) {
      if ((categoryWanted[categoryOf[i]!] || (nameHits !== null && nameHits[i] === 1)) && candidate(i)) found.push(products[i]!);
    }
  };

  collect(matchesAny(categories), markNameHits(texts, names));
  if (found.length === 0 && cartCategories.size > 0) collect(matchesAny(cartCategories), null);
  return found;
}
