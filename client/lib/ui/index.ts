export { cn } from './cn';
export {
  DESKTOP_QUERY,
  WIDE_QUERY,
  useDebouncedValue,
  useHydrated,
  useLastNonNull,
  useMediaQuery,
  useResolvedMediaQuery,
} from './hooks';
export { toastTiming, type ToastTiming } from './toast-timing';
export { navigateWithFullReload } from './navigation';
export { isTouchDevice } from './pointer';
export {
  StoreDisplayProvider,
  displayName,
  isUppercaseDisplay,
  useDisplayName,
  useFormatCurrency,
  useUppercaseDisplay,
  useUppercaseDisplayClass,
  type StoreDisplaySettings,
} from './display-case';
