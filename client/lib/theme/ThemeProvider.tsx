import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { getOstraInternals } from '../core/mode';
import { THEME_STORAGE_KEY, applyTheme, readStoredTheme, storeTheme, type Theme } from './theme';

interface ThemeContextValue {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({
  defaultTheme = 'light',
  storageKey = THEME_STORAGE_KEY,
  children,
}: {
  defaultTheme?: Theme;
  storageKey?: string;
  children: ReactNode;
}) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey, defaultTheme));

  useLayoutEffect(() => {
    const effective = applyTheme(theme);
    // The host tints its own system bars to match; a host without that command is fine.
    const bridge = getOstraInternals();
    if (bridge) {
      try {
        bridge.invoke('set_nav_bar_light', { isLight: effective === 'light' }).catch(() => undefined);
      } catch {
        // Ignored: the theme is applied either way.
      }
    }
  }, [theme]);

  const setTheme = useCallback(
    (next: Theme) => {
      storeTheme(storageKey, next);
      setThemeState(next);
    },
    [storageKey],
  );

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error('useTheme must be used within a ThemeProvider');
  return context;
}
