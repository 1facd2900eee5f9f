import { maxFuzzyDistanceFor, MIN_FUZZY_TERM_LENGTH } from './levenshtein';
import { buildPrefixDistanceTable, nearestHolders, type PrefixDistanceTable } from './prefix-distance';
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
  /** Name, generic and barcode joined by a line break, which no search word holds. */
  text: string;
  nameWords: string[];
  genericWords: string[];
  squashedName: string;
  squashedGeneric: string;
  /** Squashed name and generic joined by a line break, which no squashed term holds. */
  squashedText: string;
  squashedWords: string[];
}

const squash = (text: string): string => text.replace(/[^a-z0-9]/g, '');

// A text cannot hold a needle with a character it lacks, so one bit per character, tested on
// a flat array, rules out most products of a key stroke without reading their strings. Each
// letter has a bit of its own; digits share six bits, and other characters have none.
function charBit(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  if (code >= 48 && code <= 57) return 1 << (26 + ((code - 48) % 6));
  return 0;
}

function charMask(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i++) mask |= charBit(text.charCodeAt(i));
  return mask;
}

/** True when holding every character of `needle`'s mask is the same as holding `needle`. */
const maskDecides = (needle: string): boolean => needle.length === 1 && needle >= 'a' && needle <= 'z';

function indexProduct(product: SearchableProduct): IndexedProduct {
  const name = String(product.name ?? '').toLowerCase();
  const generic = String(product.generic_name ?? '').toLowerCase();
  const barcode = String(product.barcode ?? '').toLowerCase();
  const nameWords = splitWords(name);
  const squashedName = squash(name);
  const squashedGeneric = squash(generic);
  return {
    name,
    generic,
    barcode,
    // join builds flat strings, which the per key stroke `includes` scans fastest
    text: [name, generic, barcode].join('\n'),
    nameWords,
    genericWords: generic ? splitWords(generic) : [],
    squashedName,
    squashedGeneric,
    squashedText: [squashedName, squashedGeneric].join('\n'),
    squashedWords: nameWords.map(squash).filter((word) => word.length > 0),
  };
}

interface ListIndex {
  /** The products in locale order of names (ties in list order), and their indexed texts. */
  products: SearchableProduct[];
  entries: IndexedProduct[];
  /** Each product's literal score of the key stroke under way, reused between key strokes. */
  scores: Uint8Array;
  nameLengths: Int32Array;
  genericLengths: Int32Array;
  barcodeLengths: Int32Array;
  /** First code unit of each name and generic (0 when empty). */
  nameFirsts: Uint16Array;
  genericFirsts: Uint16Array;
  /** Which characters (see charBit) each `text` and each `squashedText` holds. */
  textMasks: Int32Array;
  squashedMasks: Int32Array;
  /** Every product's `text`, and every `squashedText`, joined by line breaks in locale order. */
  joinedText: JoinedTexts;
  joinedSquashed: JoinedTexts;
  /** What the edit-distance fallback compares. */
  fallback: PrefixDistanceTable;
}

// Lower-casing, splitting, squashing and the locale order of names happen once per list
// object: the till keeps one list while the cashier types, and a new list (after a refetch)
// is a new key. Keeping everything in locale order settles ties by walking the list, never by
// sorting per key stroke.
const indexes = new WeakMap<readonly SearchableProduct[], ListIndex>();
let indexBuilds = 0;

function indexFor(products: readonly SearchableProduct[]): ListIndex {
  let index = indexes.get(products);
  if (!index) {
    const names = products.map((product) => String(product.name ?? ''));
    const order = Array.from(names.keys()).sort((a, b) => compareNames(names[a]!, names[b]!) || a - b);
    const ordered = order.map((i) => products[i]!);
    const entries = ordered.map(indexProduct);
    index = {
      products: ordered,
      entries,
      scores: new Uint8Array(ordered.length),
      nameLengths: Int32Array.from(entries, (entry) => entry.name.length),
      genericLengths: Int32Array.from(entries, (entry) => entry.generic.length),
      barcodeLengths: Int32Array.from(entries, (entry) => entry.barcode.length),
      nameFirsts: Uint16Array.from(entries, (entry) => (entry.name ? entry.name.charCodeAt(0) : 0)),
      genericFirsts: Uint16Array.from(entries, (entry) => (entry.generic ? entry.generic.charCodeAt(0) : 0)),
      textMasks: Int32Array.from(entries, (entry) => charMask(entry.text)),
      squashedMasks: Int32Array.from(entries, (entry) => charMask(entry.squashedText)),
      joinedText: joinTexts(entries.map((entry) => entry.text)),
      joinedSquashed: joinTexts(entries.map((entry) => entry.squashedText)),
      fallback: fallbackTable(entries),
    };
    indexes.set(products, index);
    indexBuilds++;
  }
  return index;
}

// One long string per list lets a single native scan skip every product that lacks a word,
// so a key stroke touches only the products that can score.
interface JoinedTexts {
  texts: string[];
  joined: string;
  /** Where each product's text begins in `joined`; the last entry is one past the end. */
  starts: Int32Array;
}

function joinTexts(texts: string[]): JoinedTexts {
  const starts = new Int32Array(texts.length + 1);
  for (let i = 0; i < texts.length; i++) starts[i + 1] = starts[i]! + texts[i]!.length + 1;
  return { texts, joined: texts.join('\n'), starts };
}

/** The first product from `from` on whose text holds `needle`, or the product count. */
function nextHolder({ joined, starts }: JoinedTexts, needle: string, from: number): number {
  const count = starts.length - 1;
  if (from >= count) return count;
  const at = joined.indexOf(needle, starts[from]!);
  if (at < 0) return count;
  let position = from;
  while (starts[position + 1]! <= at) position++;
  return position;
}

// When most products hold the needle, one scan per hit costs more than testing each product.
const mostlyHeld = (found: number, position: number) => found >= 64 && found * 8 > position;

// Built with the rest of the index, so the first misspelt term costs no more than any other.
function fallbackTable(entries: IndexedProduct[]): PrefixDistanceTable {
  return buildPrefixDistanceTable(entries.length, (position, add) => {
    const entry = entries[position]!;
    add(entry.name);
    for (const word of entry.nameWords) add(word);
    if (entry.generic) {
      add(entry.generic);
      for (const word of entry.genericWords) add(word);
    }
    add(entry.barcode);
  });
}

/** How many list objects have been indexed so far (for checks that a list is indexed once). */
export function searchIndexBuildCount(): number {
  return indexBuilds;
}

/** The lengths and first characters of a product's fields, read from the index's flat arrays. */
interface FieldFacts {
  nameLength: number;
  genericLength: number;
  barcodeLength: number;
  nameFirst: number;
  genericFirst: number;
}

/**
 * The literal score of a product whose `text` holds the word `held`, read from that one string
 * and its field facts, so a key stroke over a large list loads as little as it can; null when
 * it misses a word, leaving only the squashed rules. A field's first character is compared
 * before its string is read.
 */
function literalScore(text: string, facts: FieldFacts, term: string, words: string[], held: string): number | null {
  // Equal to or beginning with the term means holding every word of it.
  for (let w = 0; w < words.length; w++) {
    const word = words[w]!;
    if (word !== held && !text.includes(word)) return null;
  }
  // Within a field's length a match at its start stays inside that field.
  const length = term.length;
  const first = term.charCodeAt(0);
  const genericStart = facts.nameLength + 1;
  const barcodeStart = genericStart + facts.genericLength + 1;
  const nameBegins = length <= facts.nameLength && facts.nameFirst === first && text.startsWith(term);
  const genericBegins = length <= facts.genericLength && facts.genericFirst === first && text.startsWith(term, genericStart);
  let score = 20;
  if (
    (nameBegins && length === facts.nameLength) ||
    (genericBegins && length === facts.genericLength) ||
    (facts.barcodeLength === length && text.startsWith(term, barcodeStart))
  ) {
    score += 100;
  }
  if (nameBegins || genericBegins) score += 50;
  return score;
}

function squashedScore(entry: IndexedProduct, squashed: string): number {
  // Each squashed rule needs the squashed term inside the squashed name or generic.
  if (!squashed || !entry.squashedText.includes(squashed)) return 0;
  if (entry.squashedName === squashed || entry.squashedGeneric === squashed) return 18;
  if (entry.squashedName.startsWith(squashed) || (entry.squashedGeneric && entry.squashedGeneric.startsWith(squashed))) return 14;
  for (const word of entry.squashedWords) if (word.startsWith(squashed)) return 12;
  if (squashed.length >= 4) return 6;
  return 0;
}

// One record reused for every product of a key stroke, so reading the facts allocates nothing.
const facts: FieldFacts = { nameLength: 0, genericLength: 0, barcodeLength: 0, nameFirst: 0, genericFirst: 0 };
function factsAt(index: ListIndex, position: number): FieldFacts {
  facts.nameLength = index.nameLengths[position]!;
  facts.genericLength = index.genericLengths[position]!;
  facts.barcodeLength = index.barcodeLengths[position]!;
  facts.nameFirst = index.nameFirsts[position]!;
  facts.genericFirst = index.genericFirsts[position]!;
  return facts;
}

// Products per score of the key stroke under way (a score is at most 170).
const perScore = new Int32Array(256);

/** Ranks the till's products for a typed term; an empty term answers the list itself. */
export function searchProducts<T extends SearchableProduct>(term: string, products: readonly T[]): SearchResult<T> {
  const query = normaliseTerm(term);
  if (!query) return { results: products as T[], isFuzzyFallback: false };
  const index = indexFor(products);
  const ordered = index.products as T[];
  const { entries, scores } = index;
  const words = splitWords(query);
  const squashed = squash(query);

  // Only a product holding the term's longest word, or its squashed form, can score: the
  // scans find them, then a counting sort by score keeps ties in locale order.
  scores.fill(0);
  let kept = 0;
  const longest = words.reduce((a, b) => (b.length > a.length ? b : a));
  const texts = index.joinedText.texts;
  const { textMasks, squashedMasks } = index;
  const longestMask = charMask(longest);
  const longestDecided = maskDecides(longest);
  let dense = false;
  let found = 0;
  for (let position = 0; position < entries.length; position++) {
    if (dense) {
      if ((textMasks[position]! & longestMask) !== longestMask) continue;
      if (!longestDecided && !texts[position]!.includes(longest)) continue;
    } else {
      position = nextHolder(index.joinedText, longest, position);
      if (position >= entries.length) break;
      dense = mostlyHeld(++found, position);
    }
    const score = literalScore(texts[position]!, factsAt(index, position), query, words, longest) ?? squashedScore(entries[position]!, squashed);
    scores[position] = score;
    if (score > 0) {
      perScore[score]!++;
      kept++;
    }
  }
  if (squashed) {
    // A product lacking the longest word can score only by the squashed rules.
    const squashedTexts = index.joinedSquashed.texts;
    const squashedMask = charMask(squashed);
    const squashedDecided = maskDecides(squashed);
    dense = false;
    found = 0;
    for (let position = 0; position < entries.length; position++) {
      if (dense) {
        if (scores[position] !== 0 || (squashedMasks[position]! & squashedMask) !== squashedMask) continue;
        if (!squashedDecided && !squashedTexts[position]!.includes(squashed)) continue;
      } else {
        position = nextHolder(index.joinedSquashed, squashed, position);
        if (position >= entries.length) break;
        dense = mostlyHeld(++found, position);
        if (scores[position] !== 0) continue;
      }
      const score = squashedScore(entries[position]!, squashed);
      scores[position] = score;
      if (score > 0) {
        perScore[score]!++;
        kept++;
      }
    }
  }
  if (kept > 0) {
    let next = 0;
    for (let score = perScore.length - 1; score > 0; score--) {
      const count = perScore[score]!;
      perScore[score] = next;
      next += count;
    }
    const results = new Array<T>(kept);
    for (let position = 0; position < scores.length; position++) {
      const score = scores[position]!;
      if (score > 0) results[perScore[score]!++] = ordered[position]!;
    }
    perScore.fill(0);
    return { results, isFuzzyFallback: false };
  }
  if (query.length < MIN_FUZZY_TERM_LENGTH) return { results: [], isFuzzyFallback: false };

  const nearest = nearestHolders(index.fallback, query, maxFuzzyDistanceFor(query.length), FALLBACK_LIMIT);
  return { results: nearest.map((position) => ordered[position]!), isFuzzyFallback: true };
}
