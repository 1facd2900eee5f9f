export { ThemeProvider, useTheme } from './ThemeProvider';
export { THEME_STORAGE_KEY, applyTheme, effectiveTheme, isTheme, type Theme } from './theme';
