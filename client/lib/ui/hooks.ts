import { useEffect, useRef, useState } from 'react';

// Set once the first component has mounted in the browser, so widgets mounted later need no
// second pass before they can read storage or the window size.
let pageHydrated = false;

/** False during the first render pass, true once the page runs in the browser. */
export function useHydrated(): boolean {
  const [hydrated, setHydrated] = useState(pageHydrated);
  useEffect(() => {
    pageHydrated = true;
    setHydrated(true);
  }, []);
  return hydrated;
}

/** The value, once it has stayed unchanged for `delay` milliseconds. */
export function useDebouncedValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

/** The last value that was not null (null until there has been one). */
export function useLastNonNull<T>(value: T | null): T | null {
  const last = useRef<T | null>(value);
  if (value !== null) last.current = value;
  return value ?? last.current;
}

function matchQuery(query: string): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia(query);
}

/** Follows a media query live; `resolved` is false until it has been read in the browser. */
export function useResolvedMediaQuery(query: string): { matches: boolean; resolved: boolean } {
  const [state, setState] = useState<{ query: string; matches: boolean; resolved: boolean }>(() =>
    pageHydrated ? { query, matches: matchQuery(query)?.matches ?? false, resolved: true } : { query, matches: false, resolved: false },
  );
  useEffect(() => {
    const list = matchQuery(query);
    if (!list) {
      setState({ query, matches: false, resolved: true });
      return;
    }
    const update = () => setState({ query, matches: list.matches, resolved: true });
    update();
    list.addEventListener('change', update);
    return () => list.removeEventListener('change', update);
  }, [query]);
  // A new query is unsettled until its effect has read it.
  if (state.query !== query) return { matches: false, resolved: false };
  return { matches: state.matches, resolved: state.resolved };
}

/** Follows a media query live; false before hydration. */
export function useMediaQuery(query: string): boolean {
  return useResolvedMediaQuery(query).matches;
}

export const DESKTOP_QUERY = '(min-width: 768px)';
export const WIDE_QUERY = '(min-width: 1024px)';
