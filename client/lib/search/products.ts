import { maxFuzzyDistanceFor, MIN_FUZZY_TERM_LENGTH } from './levenshtein';
import { localeOrder } from './locale-order';
import { buildPrefixDistanceTable, codeUnitOrder, nearestHolders, type PrefixDistanceTable } from './prefix-distance';
import { FALLBACK_LIMIT, normaliseTerm, splitWords, type SearchResult } from './types';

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
  /** Squashed name words, made the first time a squashed rule needs them (few products ever do). */
  squashedWords: string[] | null;
}

const squash = (text: string): string => text.replace(/[^a-z0-9]/g, '');

// A text cannot hold a character it lacks, so one bit per character, tested on flat arrays,
// rules out most products of a key stroke without reading their strings. Letters have bits of
// the first mask, digits and common punctuation of the second; other characters have none.
const SECOND_MASK_CHARACTERS = '0123456789-./%()+,&';
const characterBits = new Int32Array(256 * 2);
for (let code = 97; code <= 122; code++) characterBits[code * 2] = 1 << (code - 97);
for (let k = 0; k < SECOND_MASK_CHARACTERS.length; k++) characterBits[SECOND_MASK_CHARACTERS.charCodeAt(k) * 2 + 1] = 1 << k;

/** Fills `masks[2 * position]` and `masks[2 * position + 1]` with the characters `text` holds. */
function storeMask(masks: Int32Array, position: number, text: string): void {
  let first = 0;
  let second = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 256) {
      first |= characterBits[code * 2]!;
      second |= characterBits[code * 2 + 1]!;
    }
  }
  masks[position * 2] = first;
  masks[position * 2 + 1] = second;
}

/** The mask bit of a one-character needle that has one, as [which mask, bit]; null otherwise. */
function maskBitOf(needle: string): [number, number] | null {
  if (needle.length !== 1) return null;
  const code = needle.charCodeAt(0);
  if (code >= 256) return null;
  if (characterBits[code * 2]) return [0, characterBits[code * 2]!];
  if (characterBits[code * 2 + 1]) return [1, characterBits[code * 2 + 1]!];
  return null;
}

function indexProduct(product: SearchableProduct, name: string): IndexedProduct {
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
    squashedWords: null,
  };
}

interface ListIndex {
  /** The products in locale order of names (ties in list order), and their indexed texts. */
  products: SearchableProduct[];
  entries: IndexedProduct[];
  /** Each product's score of the key stroke under way; all 0 between key strokes. */
  scores: Uint8Array;
  nameLengths: Int32Array;
  genericLengths: Int32Array;
  barcodeLengths: Int32Array;
  /** First code unit of each name and generic (0 when empty). */
  nameFirsts: Uint16Array;
  genericFirsts: Uint16Array;
  /** Which characters (two masks each, see storeMask) each `text` and each `squashedText` holds. */
  textMasks: Int32Array;
  squashedMasks: Int32Array;
  /** The positions found by a scan of the key stroke under way. */
  holders: Int32Array;
  /** Every product's `text`, and every `squashedText`, joined by line breaks in locale order. */
  joinedText: JoinedTexts;
  joinedSquashed: JoinedTexts;
  /** What the edit-distance fallback compares. */
  fallback: PrefixDistanceTable;
  /** What the last key stroke left for a longer term to narrow; see `Narrowing`. */
  narrowing: Narrowing;
  /** Answers to terms of one or two characters, oldest first; see `ShortAnswers`. */
  shortAnswers: ShortAnswers;
}

/**
 * Every sale starts with the first one or two characters of a name, and those terms hold much of
 * the list, so their answers are the dearest to work out and the likeliest to be asked again.
 * Each is kept as the ranked positions plus what it left for a longer term to narrow, which is
 * exactly what working it out again would give. The oldest go first once the kept positions
 * pass `SHORT_ANSWER_SHARE` times the list's length.
 */
interface ShortAnswers {
  byTerm: Map<string, ShortAnswer>;
  /** Positions kept over all answers. */
  size: number;
}

interface ShortAnswer {
  ranked: Int32Array;
  narrowingQuery: string | null;
  candidates: Int32Array;
}

const SHORT_TERM_LENGTH = 2;
const SHORT_ANSWER_SHARE = 16;

/**
 * The products that could still score for a term typed further: those whose text holds every
 * word of `query`, or whose squashed text holds its squashed form. A term that only adds
 * characters to `query` (compared after lower-casing) has each of its words holding a word of
 * `query` and a squashed form beginning with `query`'s, so only these can score for it, whatever
 * rule (literal, squashed at any length, or none) they met before. A `query` whose squashed form
 * is empty leaves nothing to narrow by, since a later squashed term could match anywhere.
 */
interface Narrowing {
  query: string | null;
  positions: Int32Array;
  count: number;
  /**
   * The one word `query` is, when every candidate's first and last places of it in the
   * product's text are known: `places[2 * position]` and `places[2 * position + 1]`, both -1 for
   * a candidate holding it only squashed. A word typed further occurs only where this one does,
   * so each candidate is tested at those places instead of being searched again, and searched
   * only when the word occurs there more than once; null when the places are not known.
   */
  word: string | null;
  places: Int32Array;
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
    const lowerCased = names.map((name) => name.toLowerCase());
    const order = localeOrder(names, lowerCased);
    const ordered = Array.from(order, (i) => products[i]!);
    const entries = Array.from(order, (i) => indexProduct(products[i]!, lowerCased[i]!));
    index = {
      products: ordered,
      entries,
      scores: new Uint8Array(ordered.length),
      nameLengths: Int32Array.from(entries, (entry) => entry.name.length),
      genericLengths: Int32Array.from(entries, (entry) => entry.generic.length),
      barcodeLengths: Int32Array.from(entries, (entry) => entry.barcode.length),
      nameFirsts: Uint16Array.from(entries, (entry) => (entry.name ? entry.name.charCodeAt(0) : 0)),
      genericFirsts: Uint16Array.from(entries, (entry) => (entry.generic ? entry.generic.charCodeAt(0) : 0)),
      textMasks: masksOf(entries, (entry) => entry.text),
      squashedMasks: masksOf(entries, (entry) => entry.squashedText),
      holders: new Int32Array(ordered.length),
      joinedText: joinTexts(entries.map((entry) => entry.text)),
      joinedSquashed: joinTexts(entries.map((entry) => entry.squashedText)),
      fallback: fallbackTable(entries),
      narrowing: { query: null, positions: new Int32Array(ordered.length), count: 0, word: null, places: new Int32Array(ordered.length * 2) },
      shortAnswers: { byTerm: new Map(), size: 0 },
    };
    indexes.set(products, index);
    indexBuilds++;
  }
  return index;
}

function masksOf(entries: IndexedProduct[], textOf: (entry: IndexedProduct) => string): Int32Array {
  const masks = new Int32Array(entries.length * 2);
  for (let position = 0; position < entries.length; position++) storeMask(masks, position, textOf(entries[position]!));
  return masks;
}

// One long string per list lets a single native scan jump from one product holding a word to
// the next, so a key stroke touches only the products that can score.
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

// The engine prepares a table on every search for a longer needle, which costs more than the
// scan itself when holders are many; a short probe confirmed in place avoids it.
const PROBE_LENGTH = 6;

/**
 * Writes to `holders` the positions of the products whose text holds `needle` (in order) and
 * answers how many; a product whose `skip` entry is not 0 is left out.
 */
function collectHolders(texts: JoinedTexts, masks: Int32Array, needle: string, skip: Uint8Array | null, holders: Int32Array): number {
  const { joined, starts } = texts;
  const productCount = starts.length - 1;
  let count = 0;
  const bit = maskBitOf(needle);
  if (bit) {
    const [which, value] = bit;
    for (let position = 0; position < productCount; position++) {
      if ((masks[position * 2 + which]! & value) !== 0 && (skip === null || skip[position] === 0)) holders[count++] = position;
    }
    return count;
  }
  const probe = needle.length > PROBE_LENGTH ? needle.slice(0, PROBE_LENGTH) : needle;
  let position = 0;
  let from = 0;
  while (position < productCount) {
    const at = joined.indexOf(probe, from);
    if (at < 0) break;
    if (probe !== needle && !joined.startsWith(needle, at)) {
      from = at + 1;
      continue;
    }
    while (starts[position + 1]! <= at) position++;
    if (skip === null || skip[position] === 0) holders[count++] = position;
    from = starts[++position]!;
  }
  return count;
}

/**
 * As `collectHolders` for every product, also noting in `places` where each holder's text holds
 * `word` first and last: the scan goes on past a holder's first occurrence instead of skipping
 * to the next product, which costs little for a word that seldom repeats within one product.
 */
function collectPlaces(texts: JoinedTexts, word: string, holders: Int32Array, places: Int32Array): number {
  const { joined, starts } = texts;
  const probe = word.length > PROBE_LENGTH ? word.slice(0, PROBE_LENGTH) : word;
  let count = 0;
  let position = 0;
  let holder = -1;
  for (let at = joined.indexOf(probe); at >= 0; at = joined.indexOf(probe, at + 1)) {
    if (probe !== word && !joined.startsWith(word, at)) continue;
    while (starts[position + 1]! <= at) position++;
    const place = at - starts[position]!;
    if (position !== holder) {
      holder = position;
      holders[count++] = position;
      places[position * 2] = place;
    }
    places[position * 2 + 1] = place;
  }
  return count;
}

// Built with the rest of the index, so the first misspelt term costs no more than any other.
function fallbackTable(entries: IndexedProduct[]): PrefixDistanceTable {
  return buildPrefixDistanceTable(
    entries.length,
    (position, add) => {
      const entry = entries[position]!;
      for (const word of entry.nameWords) add(word);
      if (entry.generic) {
        add(entry.generic);
        for (const word of entry.genericWords) add(word);
      }
    },
    [
      // Names follow the locale order of the list, which keeps shared beginnings together.
      { textOf: (position) => entries[position]!.name, order: Int32Array.from(entries.keys()) },
      { textOf: (position) => entries[position]!.barcode, order: codeUnitOrder(entries.map((entry) => entry.barcode)) },
    ],
  );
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
  return heldSquashedScore(entry, squashed);
}

/** The squashed score of a product whose squashed text is known to hold `squashed`. */
function heldSquashedScore(entry: IndexedProduct, squashed: string): number {
  if (entry.squashedName === squashed || entry.squashedGeneric === squashed) return 18;
  if (entry.squashedName.startsWith(squashed) || (entry.squashedGeneric && entry.squashedGeneric.startsWith(squashed))) return 14;
  entry.squashedWords ??= entry.nameWords.map(squash).filter((word) => word.length > 0);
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

// Past this share of the list, one native scan of the joined texts beats testing each product.
const NARROW_SHARE = 8;

/**
 * Scores every product that can score: only a product holding the term's longest word, or its
 * squashed form, can, and the scans of the joined texts find them. Notes the score in `scores`
 * and in `perScore`, keeps the products a longer term could still match, and answers how many
 * scored.
 */
function scoreAll(index: ListIndex, query: string, words: string[], squashed: string): number {
  const { entries, scores, holders, narrowing } = index;
  const { texts } = index.joinedText;
  const { positions } = narrowing;
  let kept = 0;
  let candidates = 0;
  const bit = maskBitOf(query);
  if (bit) {
    // One character: holding it gives 20, beginning the name or generic with it 50 more, and
    // being it 100 more; the flat arrays tell all of that without reading a product's text.
    // Squashed texts hold no character their product's text lacks, so nothing else can score.
    const [which, value] = bit;
    const { textMasks, nameFirsts, genericFirsts, nameLengths, genericLengths, barcodeLengths } = index;
    const code = query.charCodeAt(0);
    for (let position = 0; position < scores.length; position++) {
      if ((textMasks[position * 2 + which]! & value) === 0) continue;
      const nameIs = nameFirsts[position] === code;
      const genericIs = genericFirsts[position] === code;
      let score = nameIs || genericIs ? 70 : 20;
      if (
        (nameIs && nameLengths[position] === 1) ||
        (genericIs && genericLengths[position] === 1) ||
        (barcodeLengths[position] === 1 && texts[position]!.charCodeAt(nameLengths[position]! + genericLengths[position]! + 2) === code)
      ) {
        score += 100;
      }
      scores[position] = score;
      perScore[score]!++;
      kept++;
      positions[candidates++] = position;
    }
    narrowing.count = candidates;
    narrowing.word = null;
    return kept;
  }
  const longest = words.reduce((a, b) => (b.length > a.length ? b : a));
  // A term of one word is that word, and its scan notes where each holder holds it.
  const oneWord = words.length === 1;
  const { places } = narrowing;
  const literalCount = oneWord
    ? collectPlaces(index.joinedText, query, holders, places)
    : collectHolders(index.joinedText, index.textMasks, longest, null, holders);
  for (let h = 0; h < literalCount; h++) {
    const position = holders[h]!;
    const score = literalScore(texts[position]!, factsAt(index, position), query, words, longest) ?? squashedScore(entries[position]!, squashed);
    scores[position] = score;
    if (score > 0) {
      perScore[score]!++;
      kept++;
      positions[candidates++] = position;
    }
  }
  if (squashed) {
    // A product lacking the longest word can score only by the squashed rules.
    const squashedCount = collectHolders(index.joinedSquashed, index.squashedMasks, squashed, scores, holders);
    for (let h = 0; h < squashedCount; h++) {
      const position = holders[h]!;
      const score = heldSquashedScore(entries[position]!, squashed);
      scores[position] = score;
      positions[candidates++] = position;
      places[position * 2] = -1;
      places[position * 2 + 1] = -1;
      if (score > 0) {
        perScore[score]!++;
        kept++;
      }
    }
  }
  narrowing.count = candidates;
  narrowing.word = oneWord ? query : null;
  return kept;
}

/**
 * As `scoreAll`, over only the products the last key stroke left for a longer term. A term of
 * one word notes where each candidate holds it; when the last term was one word whose places are
 * known, each candidate is tested at those places.
 */
function scoreNarrowed(index: ListIndex, query: string, words: string[], squashed: string): number {
  const { entries, scores, narrowing } = index;
  const { texts, joined, starts } = index.joinedText;
  const { positions, places } = narrowing;
  const oneWord = words.length === 1;
  const known = oneWord ? narrowing.word : null;
  const knownLength = known === null ? 0 : known.length;
  const length = query.length;
  // Whether the characters added to the known word follow its occurrence at `place`; they are
  // read from the joined texts, walked in list order, and running past the product's text reads
  // a line break, which a word never holds.
  const followed = (position: number, place: number): boolean => {
    const at = starts[position]! + place;
    for (let k = knownLength; k < length; k++) if (joined.charCodeAt(at + k) !== query.charCodeAt(k)) return false;
    return true;
  };
  // Past a share of the list, one scan of the joined squashed texts finds the candidates that
  // hold only the squashed term sooner than a test of each: a squashed text holding it holds the
  // last term's squashed form too, so each it finds is a candidate already.
  const scanSquashed = squashed !== '' && narrowing.count * NARROW_SHARE > entries.length;
  let kept = 0;
  let candidates = 0;
  for (let c = 0; c < narrowing.count; c++) {
    const position = positions[c]!;
    const text = texts[position]!;
    let literal: number | null;
    if (oneWord) {
      let first: number;
      let last: number;
      if (known === null) {
        first = text.indexOf(query);
        last = first < 0 ? -1 : text.lastIndexOf(query);
      } else {
        // The term begins with the known word, so it occurs only where that word does: from its
        // first place to its last.
        const wasFirst = places[position * 2]!;
        const wasLast = places[position * 2 + 1]!;
        if (wasFirst < 0) first = -1;
        else if (followed(position, wasFirst)) first = wasFirst;
        else first = wasFirst === wasLast ? -1 : text.indexOf(query, wasFirst + 1);
        if (first < 0 || wasLast === wasFirst) last = first;
        else last = followed(position, wasLast) ? wasLast : text.lastIndexOf(query, wasLast - 1);
      }
      places[position * 2] = first;
      places[position * 2 + 1] = last;
      literal = first < 0 ? null : literalScore(text, factsAt(index, position), query, words, query);
    } else {
      literal = literalScore(text, factsAt(index, position), query, words, '');
    }
    // A product holding every word stays a candidate whatever its squashed text holds.
    let score: number;
    if (literal !== null) score = literal;
    else {
      const entry = entries[position]!;
      if (scanSquashed || squashed === '' || !entry.squashedText.includes(squashed)) continue;
      score = heldSquashedScore(entry, squashed);
    }
    // Positions are rewritten behind the one being read, so the list narrows in place.
    positions[candidates++] = position;
    scores[position] = score;
    if (score > 0) {
      perScore[score]!++;
      kept++;
    }
  }
  if (scanSquashed) {
    // Those holding every word have their scores already and are left out.
    const squashedCount = collectHolders(index.joinedSquashed, index.squashedMasks, squashed, scores, index.holders);
    for (let h = 0; h < squashedCount; h++) {
      const position = index.holders[h]!;
      const score = heldSquashedScore(entries[position]!, squashed);
      scores[position] = score;
      positions[candidates++] = position;
      if (score > 0) {
        perScore[score]!++;
        kept++;
      }
    }
  }
  narrowing.count = candidates;
  narrowing.word = oneWord ? query : null;
  return kept;
}

/** A short term's answer as it was worked out, with the narrowing it left restored. */
function recalledAnswer<T>(index: ListIndex, query: string): T[] | null {
  const { byTerm } = index.shortAnswers;
  const answer = byTerm.get(query);
  if (!answer) return null;
  // The most recently used goes last, so the oldest is dropped first.
  byTerm.delete(query);
  byTerm.set(query, answer);
  const { narrowing } = index;
  narrowing.query = answer.narrowingQuery;
  narrowing.positions.set(answer.candidates);
  narrowing.count = answer.candidates.length;
  // The places of its word are not kept (they would take as much room again), so a longer
  // term scans once before it can be tested where the candidates left off.
  narrowing.word = null;
  const ordered = index.products as T[];
  const results = new Array<T>(answer.ranked.length);
  for (let i = 0; i < results.length; i++) results[i] = ordered[answer.ranked[i]!]!;
  return results;
}

function rememberAnswer(index: ListIndex, query: string, ranked: Int32Array): void {
  const answers = index.shortAnswers;
  const { narrowing } = index;
  const answer: ShortAnswer = { ranked, narrowingQuery: narrowing.query, candidates: narrowing.positions.slice(0, narrowing.count) };
  const size = answer.ranked.length + answer.candidates.length;
  const budget = SHORT_ANSWER_SHARE * index.products.length;
  if (size > budget) return;
  for (const [term, old] of answers.byTerm) {
    if (answers.size + size <= budget) break;
    answers.byTerm.delete(term);
    answers.size -= old.ranked.length + old.candidates.length;
  }
  answers.byTerm.set(query, answer);
  answers.size += size;
}

/** Ranks the till's products for a typed term; an empty term answers the list itself. */
export function searchProducts<T extends SearchableProduct>(term: string, products: readonly T[]): SearchResult<T> {
  const query = normaliseTerm(term);
  if (!query) return { results: products as T[], isFuzzyFallback: false };
  const index = indexFor(products);
  const short = query.length <= SHORT_TERM_LENGTH;
  if (short) {
    const recalled = recalledAnswer<T>(index, query);
    if (recalled) return { results: recalled, isFuzzyFallback: false };
  }
  const ordered = index.products as T[];
  const { scores } = index;
  const words = splitWords(query);
  const squashed = squash(query);

  const { narrowing } = index;
  // Candidates whose places of the last word are known are tested where they left off, which
  // beats a scan however many they are.
  const narrowed =
    narrowing.query !== null &&
    query.startsWith(narrowing.query) &&
    (narrowing.count * NARROW_SHARE <= ordered.length || (narrowing.word !== null && words.length === 1));
  const kept = narrowed ? scoreNarrowed(index, query, words, squashed) : scoreAll(index, query, words, squashed);
  narrowing.query = squashed ? query : null;
  if (narrowing.query === null) narrowing.word = null;
  // Every product that scored is among the candidates, so a short candidate list, put back in
  // locale order, is walked instead of the whole list, and clears the scores it set.
  const { positions, count } = narrowing;
  const few = count * NARROW_SHARE <= ordered.length;
  if (few) positions.subarray(0, count).sort();
  let results: T[] = [];
  if (kept > 0) {
    let next = 0;
    for (let score = perScore.length - 1; score > 0; score--) {
      const scored = perScore[score]!;
      perScore[score] = next;
      next += scored;
    }
    results = new Array<T>(kept);
    const ranked = short ? new Int32Array(kept) : null;
    if (few) {
      for (let c = 0; c < count; c++) {
        const position = positions[c]!;
        const score = scores[position]!;
        if (score > 0) {
          if (ranked) ranked[perScore[score]!] = position;
          results[perScore[score]!++] = ordered[position]!;
        }
      }
    } else {
      for (let position = 0; position < scores.length; position++) {
        const score = scores[position]!;
        if (score > 0) {
          if (ranked) ranked[perScore[score]!] = position;
          results[perScore[score]!++] = ordered[position]!;
        }
      }
    }
    perScore.fill(0);
    if (ranked) rememberAnswer(index, query, ranked);
  }
  if (few) for (let c = 0; c < count; c++) scores[positions[c]!] = 0;
  else scores.fill(0);
  if (kept > 0) return { results, isFuzzyFallback: false };
  if (short) rememberAnswer(index, query, new Int32Array(0));
  if (query.length < MIN_FUZZY_TERM_LENGTH) return { results: [], isFuzzyFallback: false };

  const nearest = nearestHolders(index.fallback, query, maxFuzzyDistanceFor(query.length), FALLBACK_LIMIT);
  return { results: nearest.map((position) => ordered[position]!), isFuzzyFallback: true };
}
