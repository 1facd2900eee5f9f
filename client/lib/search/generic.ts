import { distanceWithin, maxFuzzyDistanceFor, MIN_FUZZY_TERM_LENGTH } from './levenshtein';
import { FALLBACK_LIMIT, normaliseTerm, splitWords, type SearchResult } from './types';

// No match at all in the fallback.
const NO_MATCH = 999;

function fieldTexts<T>(item: T, fields: readonly (keyof T & string)[]): string[] {
  return fields.map((field) => {
    const value = (item as Record<string, unknown>)[field];
    return value === null || value === undefined ? '' : String(value).toLowerCase();
  });
}

/** Ranks any records by the named fields; equal scores keep their input order. */
export function genericFuzzySearch<T>(term: string, items: readonly T[], fields: readonly (keyof T & string)[]): SearchResult<T> {
  const query = normaliseTerm(term);
  if (!query) return { results: items as T[], isFuzzyFallback: false };
  const words = splitWords(query);
  const texts = items.map((item) => fieldTexts(item, fields));

  const scored: Array<{ item: T; score: number }> = [];
  texts.forEach((values, i) => {
    let score = 0;
    if (values.some((value) => value === query)) score += 100;
    if (values.some((value) => value.startsWith(query))) score += 50;
    if (words.every((word) => values.some((value) => value.includes(word)))) score += 20;
    if (score > 0) scored.push({ item: items[i]!, score });
  });
  if (scored.length > 0) {
    scored.sort((a, b) => b.score - a.score);
    return { results: scored.map((entry) => entry.item), isFuzzyFallback: false };
  }
  if (query.length < MIN_FUZZY_TERM_LENGTH) return { results: [], isFuzzyFallback: false };

  const limit = maxFuzzyDistanceFor(query.length);
  const width = query.length + 2;
  const near: Array<{ item: T; distance: number }> = [];
  texts.forEach((values, i) => {
    let best = NO_MATCH;
    for (const value of values) {
      if (!value) continue;
      for (const text of [value, ...splitWords(value)]) {
        const distance = distanceWithin(query, text.slice(0, width), limit);
        if (distance < best) best = distance;
      }
    }
    if (best <= limit) near.push({ item: items[i]!, distance: best });
  });
  near.sort((a, b) => a.distance - b.distance);
  return { results: near.slice(0, FALLBACK_LIMIT).map((entry) => entry.item), isFuzzyFallback: true };
}
