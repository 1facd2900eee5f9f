// Light, dark or following the operating system; the choice is kept in local storage.
import { readKey, writeKey } from '../storage/keys';

export type Theme = 'light' | 'dark' | 'system';
export const THEME_STORAGE_KEY = 'tavimor-ui-theme';
const THEMES: readonly Theme[] = ['light', 'dark', 'system'];

export function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

export function readStoredTheme(storageKey: string, fallback: Theme): Theme {
  const stored = readKey(storageKey);
  return isTheme(stored) ? stored : fallback;
}

export function storeTheme(storageKey: string, theme: Theme): void {
  writeKey(storageKey, theme);
}

/** "system" resolves to the operating system's colour-scheme preference at this moment. */
export function effectiveTheme(theme: Theme): 'light' | 'dark' {
  if (theme !== 'system') return theme;
  const prefersDark =
    typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia('(prefers-color-scheme: dark)').matches
      : false;
  return prefersDark ? 'dark' : 'light';
}

/** Puts the effective theme's class on the document root; answers it. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): 'light' | 'dark' {
  const effective = effectiveTheme(theme);
  root.classList.remove('light', 'dark');
  root.classList.add(effective);
  root.style.colorScheme = effective;
  return effective;
}
