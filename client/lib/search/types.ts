/** What both searches answer: the ranked list, and whether it came from the edit-distance fallback. */
export interface SearchResult<T> {
  results: T[];
  isFuzzyFallback: boolean;
}

/** How many closest matches a fallback shows. */
export const FALLBACK_LIMIT = 5;

// Ties order by name as the browser's locale orders text; one collator is far cheaper than
// localeCompare on every comparison and orders the same.
const collator = new Intl.Collator();
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

export function normaliseTerm(term: string | null | undefined): string {
  return (term ?? '').trim().toLowerCase();
}

export function splitWords(text: string): string[] {
  return text.split(/\s+/).filter((word) => word.length > 0);
}
