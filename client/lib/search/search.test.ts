import { describe, expect, it } from 'vitest';
import {
  boundedLevenshteinDistance,
  calculateLevenshteinDistance,
  genericFuzzySearch,
  maxFuzzyDistanceFor,
  searchIndexBuildCount,
  searchProducts,
} from './index';
import { distanceWithin } from './levenshtein';
import { codeUnitOrder } from './prefix-distance';

interface P {
  name: string;
  generic_name?: string | null;
  barcode?: string | null;
}

const names = (list: P[]) => list.map((p) => p.name);

describe('searchProducts', () => {
  it.each([
    {
      why: 'an exact barcode outranks a name prefix',
      term: 'para',
      products: [{ name: 'Paracetamol 500mg' }, { name: 'Cough mix', barcode: 'para' }, { name: 'Ibuprofen' }],
      expected: ['Cough mix', 'Paracetamol 500mg'],
    },
    {
      why: 'every word may sit in a different field',
      term: 'para cold',
      products: [{ name: 'cold relief', generic_name: 'paracetamol' }, { name: 'Paracetamol' }],
      expected: ['cold relief'],
    },
    {
      why: 'a squashed term finds a squashed prefix',
      term: 'co-amox',
      products: [{ name: 'Co Amoxiclav' }, { name: 'Amoxil' }],
      expected: ['Co Amoxiclav'],
    },
    {
      why: 'squashed rules rank equal, prefix, word prefix, contained',
      term: 'a.b-cd',
      products: [{ name: 'xx abcd yy' }, { name: 'zz-abcdz' }, { name: 'ab cd' }, { name: 'AB-CDE' }, { name: 'unrelated' }],
      expected: ['ab cd', 'AB-CDE', 'xx abcd yy', 'zz-abcdz'],
    },
    {
      why: 'the squashed generic counts only when there is one',
      term: 'vit-c',
      products: [{ name: 'Tablet', generic_name: 'Vit C 500' }, { name: 'Other', generic_name: '' }],
      expected: ['Tablet'],
    },
    {
      why: 'digits that share a character bit of the index still match only themselves',
      term: '7',
      products: [{ name: 'Dose 1', barcode: '111' }, { name: 'Dose 7' }, { name: 'Plain', barcode: '0077' }],
      expected: ['Dose 7', 'Plain'],
    },
    {
      why: 'a squashed contained term needs four characters',
      term: 'b-c',
      products: [{ name: 'abcd' }],
      expected: [],
    },
    {
      why: 'equal scores in locale order of names',
      term: 'pills',
      products: [{ name: 'Banana pills' }, { name: 'apple pills' }, { name: 'Éclair pills' }],
      expected: ['apple pills', 'Banana pills', 'Éclair pills'],
    },
    {
      why: 'equal names keep list order, and names differing in case order lower case first',
      term: 'tabs',
      products: [{ name: 'Tabs', barcode: '1' }, { name: 'tabs x' }, { name: 'tabs', barcode: '2' }, { name: 'Tabs', barcode: '3' }],
      expected: ['tabs', 'Tabs', 'Tabs', 'tabs x'],
      barcodes: ['2', '1', '3', ''],
    },
    {
      why: 'a long word whose start repeats is found past a false start',
      term: 'aaaaaab',
      products: [{ name: 'x aaaaaaab' }, { name: 'aaaaaa b' }, { name: 'aaaaaabx' }],
      expected: ['aaaaaabx', 'x aaaaaaab', 'aaaaaa b'],
    },
    {
      why: 'a digit prefix ranks barcodes holding it in locale order of names',
      term: '61',
      products: [{ name: 'b', barcode: '6150' }, { name: 'A', barcode: '0616' }, { name: '61 tabs' }, { name: 'c', barcode: '6' }],
      expected: ['61 tabs', 'A', 'b'],
    },
    {
      why: 'accented names settle beside their letters',
      term: 'cream',
      products: [{ name: 'Zinc cream' }, { name: 'Éclair cream' }, { name: 'eclair cream' }, { name: 'Dove cream' }],
      expected: ['Dove cream', 'eclair cream', 'Éclair cream', 'Zinc cream'],
    },
    {
      why: 'a three-character term with no literal match finds nothing',
      term: 'xyz',
      products: [{ name: 'xya' }],
      expected: [],
    },
  ])('$why', ({ term, products, expected, barcodes }: { term: string; products: P[]; expected: string[]; barcodes?: string[] }) => {
    const result = searchProducts(term, products);
    expect(names(result.results)).toEqual(expected);
    if (barcodes) expect(result.results.map((p) => p.barcode ?? '')).toEqual(barcodes);
    expect(result.isFuzzyFallback).toBe(false);
  });

  it.each([
    { term: 'amoxcilin', products: [{ name: 'Amoxicillin 250mg' }, { name: 'Ampiclox' }], expected: ['Amoxicillin 250mg'] },
    { term: 'pnadol', products: [{ name: 'Panadol' }, { name: 'Paludrine' }], expected: ['Panadol'] },
    // The compared prefix is the term's length + 2: 7 characters of a 9-character word.
    { term: 'panqd', products: [{ name: 'panadolxx' }, { name: 'panad' }], expected: ['panad'] },
    { term: 'zzzzz', products: [{ name: 'Panadol' }], expected: [] },
    // Only the whole name, spaces included, comes within two edits.
    { term: 'ab cdx', products: [{ name: 'ab cdef' }, { name: 'zz' }], expected: ['ab cdef'] },
    {
      term: 'tabz',
      products: ['tabs', 'tabe', 'taba', 'tabd', 'tabc', 'tab', 'tabb'].map((name) => ({ name })),
      expected: ['tab', 'taba', 'tabb', 'tabc', 'tabd'],
    },
    {
      term: 'tablet',
      products: ['taxlex', 'zablet', 'tablxx', 'tabley', 'aablet', 'tabxet', 'tablex', 'aaxlet'].map((name) => ({ name })),
      expected: ['aablet', 'tablex', 'tabley', 'tabxet', 'zablet'],
    },
    { term: 'amoxy', products: [{ name: 'Syrup', generic_name: 'amoxa forte' }, { name: 'Drops', barcode: 'AMOXX' }], expected: ['Drops', 'Syrup'] },
  ])('falls back for $term', ({ term, products, expected }) => {
    const result = searchProducts(term, products as P[]);
    expect(names(result.results)).toEqual(expected);
    expect(result.isFuzzyFallback).toBe(true);
  });

  it.each(['', '   ', '\t'])('answers the list itself for the blank term %j', (term) => {
    const list: P[] = [{ name: 'b' }, { name: 'a' }];
    const result = searchProducts(term, list);
    expect(result.results).toBe(list);
    expect(result.isFuzzyFallback).toBe(false);
  });

  it('indexes an unchanged list object once and a new one afresh', () => {
    const list: P[] = [{ name: 'Panadol' }, { name: 'Amoxil' }];
    const before = searchIndexBuildCount();
    searchProducts('pan', list);
    searchProducts('pana', list);
    searchProducts('amoxl', list);
    expect(searchIndexBuildCount()).toBe(before + 1);
    searchProducts('pan', [...list]);
    expect(searchIndexBuildCount()).toBe(before + 2);
  });
});

// The rules read plainly, one product at a time: what the indexed search must answer.
function plainSearch(term: string, products: P[]): { names: string[]; fallback: boolean } {
  const query = term.trim().toLowerCase();
  const split = (text: string) => text.split(/\s+/).filter(Boolean);
  const squash = (text: string) => text.replace(/[^a-z0-9]/g, '');
  const byName = (a: { p: P; i: number }, b: { p: P; i: number }) => a.p.name.localeCompare(b.p.name) || a.i - b.i;
  const words = split(query);
  const sq = squash(query);
  const scored = products.map((p, i) => {
    const name = p.name.toLowerCase();
    const generic = (p.generic_name ?? '').toLowerCase();
    const barcode = (p.barcode ?? '').toLowerCase();
    let score = 0;
    if (name === query || barcode === query || generic === query) score += 100;
    if (name.startsWith(query) || generic.startsWith(query)) score += 50;
    if (words.every((w) => name.includes(w) || generic.includes(w) || barcode.includes(w))) score += 20;
    if (score === 0 && sq) {
      const [sn, sg] = [squash(name), squash(generic)];
      if (sn === sq || sg === sq) score = 18;
      else if (sn.startsWith(sq) || (sg && sg.startsWith(sq))) score = 14;
      else if (split(name).map(squash).some((w) => w && w.startsWith(sq))) score = 12;
      else if (sq.length >= 4 && (sn.includes(sq) || (sg && sg.includes(sq)))) score = 6;
    }
    const texts = [name, ...split(name), ...(generic ? [generic, ...split(generic)] : []), ...(barcode ? [barcode] : [])];
    const distance = Math.min(...texts.map((text) => boundedLevenshteinDistance(query, text.slice(0, query.length + 2), maxFuzzyDistanceFor(query.length))));
    return { p, i, score, distance };
  });
  const literal = scored.filter((s) => s.score > 0).sort((a, b) => b.score - a.score || byName(a, b));
  if (literal.length > 0) return { names: literal.map((s) => s.p.name), fallback: false };
  if (query.length < 4) return { names: [], fallback: false };
  const near = scored.filter((s) => s.distance <= maxFuzzyDistanceFor(query.length)).sort((a, b) => a.distance - b.distance || byName(a, b));
  return { names: near.slice(0, 5).map((s) => s.p.name), fallback: true };
}

describe('searchProducts against the plain rules', () => {
  const rounds = Number(process.env.SEARCH_AGREEMENT_ROUNDS ?? 150);
  // Longer runs are asked for by raising the round count; a busy machine slows them further.
  it('agrees on random lists and typed terms', { timeout: Math.max(30_000, rounds * 50) }, () => {
    const seed = Number(process.env.SEARCH_AGREEMENT_SEED ?? Date.now() % 1_000_000);
    console.log(`search agreement: seed ${seed}, ${rounds} rounds`);
    let state = seed || 1;
    const random = (n: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return Math.floor((state / 2147483648) * n);
    };
    // A small alphabet, so literal, squashed and near matches all happen often; line breaks
    // inside names and terms too, as the joined texts separate fields with them.
    const letters = 'abcAB-1 \n';
    const text = (max: number) => Array.from({ length: random(max + 1) }, () => letters[random(letters.length)]).join('');
    for (let round = 0; round < rounds; round++) {
      const products: P[] = Array.from({ length: 1 + random(40) }, () => ({
        name: text(14),
        generic_name: random(3) === 0 ? null : text(10),
        barcode: random(3) === 0 ? null : text(6),
      }));
      // Every prefix, as a cashier types it, over one list object; then some characters taken
      // back and others typed, as a correction.
      const typed = text(11);
      const corrected = typed.slice(0, random(typed.length + 1)) + text(6);
      const terms = [typed, corrected].flatMap((word) => Array.from({ length: word.length + 1 }, (_, end) => word.slice(0, end)));
      for (const term of terms) {
        const result = searchProducts(term, products);
        const expected = plainSearch(term, products);
        const context = `seed ${seed} round ${round} term ${JSON.stringify(term)}`;
        if (!term.trim()) {
          expect(result.results, context).toBe(products);
          continue;
        }
        expect(names(result.results), context).toEqual(expected.names);
        expect(result.isFuzzyFallback, context).toBe(expected.fallback);
      }
    }
  });
});

describe('searchProducts typing one word on', () => {
  const rounds = Number(process.env.SEARCH_AGREEMENT_ROUNDS ?? 150);
  // A word typed on is tested where each product held it before: texts that repeat its start
  // (false starts), hold it only squashed, or hold it in a later field must all still be found.
  it('agrees with the plain rules on repetitive texts', { timeout: Math.max(30_000, rounds * 50) }, () => {
    const seed = Number(process.env.SEARCH_AGREEMENT_SEED ?? Date.now() % 1_000_000);
    console.log(`one-word agreement: seed ${seed}, ${rounds} rounds`);
    let state = seed || 1;
    const random = (n: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return Math.floor((state / 2147483648) * n);
    };
    const text = (letters: string, max: number) => Array.from({ length: random(max + 1) }, () => letters[random(letters.length)]).join('');
    for (let round = 0; round < rounds; round++) {
      const products: P[] = Array.from({ length: 1 + random(60) }, () => ({
        name: text('aab-A ', 16),
        generic_name: random(3) === 0 ? null : text('ab-', 8),
        barcode: random(3) === 0 ? null : text('a1b', 8),
      }));
      // A word typed on, taken back to one or two characters (answered again from before) and
      // typed on another way, then typed on from a new start.
      const word = text('aab1-', 10);
      const retyped = word.slice(0, 1 + random(2)) + text('ab-1', 8);
      const fresh = text('ab1', 9);
      const terms = [word, retyped, fresh].flatMap((typed) => Array.from({ length: typed.length }, (_, end) => typed.slice(0, end + 1)));
      for (const term of terms) {
        const result = searchProducts(term, products);
        const expected = plainSearch(term, products);
        const context = `seed ${seed} round ${round} term ${JSON.stringify(term)}`;
        expect(names(result.results), context).toEqual(expected.names);
        expect(result.isFuzzyFallback, context).toBe(expected.fallback);
      }
    }
  });

  it.each([
    { why: 'a false start before the longer word', products: [{ name: 'abab abb' }, { name: 'ab' }, { name: 'x', generic_name: 'aab', barcode: 'abb1' }], terms: ['a', 'ab', 'abb', 'abb1'] },
    { why: 'a word held first in the name, then only in the barcode', products: [{ name: 'tab 60 mg', barcode: '6000123' }, { name: 'b', barcode: '6010' }], terms: ['6', '60', '600', '6000', '60001'] },
    { why: 'a word held only squashed, then literally nowhere', products: [{ name: 'co-amox' }, { name: 'coam' }, { name: 'co amoxiclav' }], terms: ['c', 'co', 'coa', 'coam', 'coamo', 'coamox'] },
  ])('$why', ({ products, terms }: { products: P[]; terms: string[] }) => {
    for (const term of terms) expect(names(searchProducts(term, products).results), term).toEqual(plainSearch(term, products).names);
  });
});

describe('searchProducts answers short terms again as it first did', () => {
  const list: P[] = [
    { name: 'Paracetamol 500mg', generic_name: 'paracetamol', barcode: '6150001' },
    { name: 'Panadol extra', generic_name: 'paracetamol caffeine', barcode: '6150002' },
    { name: 'Amoxil', generic_name: 'amoxicillin', barcode: '6160003' },
    { name: 'Co-Amoxiclav', generic_name: null, barcode: null },
    { name: 'p', barcode: 'pa' },
    { name: 'Vitamin C', generic_name: 'ascorbic acid', barcode: '6000004' },
  ];

  it.each([
    { why: 'short terms repeated between longer ones', terms: ['p', 'pa', 'par', 'pa', 'p', 'pa', 'para', 'a', 'am', 'p', 'am', 'amox', 'co', 'c', 'co-a'] },
    { why: 'digits, and a longer term narrowed from a recalled one', terms: ['6', '61', '615', '6', '61', '6150002', '61', '616', '6', '60'] },
    { why: 'a short term with no match, then longer ones', terms: ['zq', 'q', 'zq', 'x', 'ex', 'ext', 'ex', 'extra'] },
  ])('$why', ({ terms }) => {
    const products = list.map((product) => ({ ...product }));
    for (const term of terms) {
      expect(names(searchProducts(term, products).results), term).toEqual(plainSearch(term, products).names);
    }
  });

  it('keeps answers within a bound, dropping the oldest, and still answers every term rightly', () => {
    const products: P[] = [{ name: 'ab' }, { name: 'ba' }];
    const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
    const terms = [...alphabet, ...Array.from(alphabet, (c) => `a${c}`), ...Array.from(alphabet, (c) => `${c}a`)];
    for (let round = 0; round < 2; round++) {
      for (const term of terms) expect(names(searchProducts(term, products).results), term).toEqual(plainSearch(term, products).names);
    }
  });

  it('hands out a new results array each time, so a caller changing one changes no later answer', () => {
    const products = list.map((product) => ({ ...product }));
    const first = searchProducts('pa', products).results;
    const expected = names(first);
    first.reverse();
    const again = searchProducts('pa', products).results;
    expect(again).not.toBe(first);
    expect(names(again)).toEqual(expected);
  });
});

describe('genericFuzzySearch', () => {
  type Row = { name: string; sku?: string | null; note?: number | null };
  const rows: Row[] = [
    { name: 'blue pen', sku: 'X1' },
    { name: 'red pen', sku: 'pen' },
    { name: 'pencil', sku: null },
    { name: 'green pen' },
  ];

  it.each([
    { term: 'pen', expected: ['red pen', 'pencil', 'blue pen', 'green pen'] },
    { term: 'PEN red', expected: ['red pen'] },
    { term: 'x1', expected: ['blue pen'] },
    { term: 'zz', expected: [] },
  ])('ranks $term keeping input order among equals', ({ term, expected }) => {
    const result = genericFuzzySearch(term, rows, ['name', 'sku']);
    expect(result.results.map((r) => r.name)).toEqual(expected);
    expect(result.isFuzzyFallback).toBe(false);
  });

  it('falls back over fields and their words, keeping input order among equal distances', () => {
    const list = [{ name: 'alpha penne' }, { name: 'penni' }, { name: 'nothing' }, { name: 'pennx' }];
    const result = genericFuzzySearch('pennz', list, ['name']);
    expect(result.results.map((r) => r.name)).toEqual(['alpha penne', 'penni', 'pennx']);
    expect(result.isFuzzyFallback).toBe(true);
  });

  it('reads numbers as text and missing values as empty', () => {
    const list: Row[] = [{ name: 'a', note: 12345 }, { name: 'b', note: null }];
    expect(genericFuzzySearch('12345', list, ['note']).results.map((r) => r.name)).toEqual(['a']);
  });

  it('answers the list itself for a blank term', () => {
    expect(genericFuzzySearch('  ', rows, ['name']).results).toBe(rows);
  });
});

describe('edit distance', () => {
  it.each([
    ['', 'abc', 3],
    ['abc', '', 3],
    ['kitten', 'sitting', 3],
    ['amoxcilin', 'amoxicillin', 2],
    ['same', 'same', 0],
  ])('%j to %j is %d', (a, b, distance) => {
    expect(calculateLevenshteinDistance(a, b)).toBe(distance);
  });

  it.each([
    [1, 1], [5, 1], [6, 2], [8, 2], [9, 3], [20, 3],
  ])('a term of %d characters allows %d edits', (length, limit) => {
    expect(maxFuzzyDistanceFor(length)).toBe(limit);
  });

  it('bounded distance equals the full one within the length limit, else infinity', () => {
    const rounds = Number(process.env.SEARCH_PROPERTY_ROUNDS ?? 1000);
    const seed = Number(process.env.SEARCH_PROPERTY_SEED ?? Date.now() % 1_000_000);
    console.log(`edit distance property: seed ${seed}, ${rounds} rounds`);
    let state = seed || 1;
    const random = (n: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state % n;
    };
    const word = () => Array.from({ length: random(9) }, () => 'abc'[random(3)]).join('');
    for (let round = 0; round < rounds; round++) {
      const a = word();
      const b = word();
      const limit = random(4);
      const full = calculateLevenshteinDistance(a, b);
      const bounded = boundedLevenshteinDistance(a, b, limit);
      if (Math.abs(a.length - b.length) > limit) expect(bounded, `${a}/${b}/${limit}`).toBe(Infinity);
      else expect(bounded, `${a}/${b}/${limit}`).toBe(full);
      // The fallback's early-stopping form agrees whenever a match is kept.
      const within = distanceWithin(a, b, limit);
      if (full <= limit) expect(within, `${a}/${b}/${limit}`).toBe(full);
      else expect(within, `${a}/${b}/${limit}`).toBeGreaterThan(limit);
    }
  });
});

describe('codeUnitOrder', () => {
  const plain = (texts: string[]) => Array.from(texts.keys()).sort((a, b) => (texts[a]! < texts[b]! ? -1 : texts[a]! > texts[b]! ? 1 : a - b));
  it.each([
    { why: 'barcodes of mixed lengths, ties in position order', texts: ['6150', '615', '', '0616', '615', '6150000000001', '61'] },
    { why: 'letters, digits and upper case', texts: ['b', 'B', 'a1', 'a', 'A', 'a0', 'é'] },
    { why: 'wide characters take the comparison path', texts: ['ж', 'a', '€1', '€', ''] },
    { why: 'texts too long for the radix path', texts: ['x'.repeat(40), 'x'.repeat(39) + 'a', 'y'] },
  ])('$why', ({ texts }) => {
    expect(Array.from(codeUnitOrder(texts))).toEqual(plain(texts));
  });
});
