import { createContext, useCallback, useContext, type ReactNode } from 'react';
import { formatCurrency } from '../format/currency';
import { capitalizeWords } from '../format/text';

// What the active store says about display: filled by the store provider; until then names
// are shown in upper case and money in the active currency.
export interface StoreDisplaySettings {
  /** `stores.uppercase_display_enabled`: on unless it is 0. */
  uppercaseDisplayEnabled?: number | boolean | null;
  currency?: string | null;
}

const StoreDisplayContext = createContext<StoreDisplaySettings>({});

export function StoreDisplayProvider({ value, children }: { value: StoreDisplaySettings; children: ReactNode }) {
  return <StoreDisplayContext.Provider value={value}>{children}</StoreDisplayContext.Provider>;
}

export function isUppercaseDisplay(setting: StoreDisplaySettings['uppercaseDisplayEnabled']): boolean {
  return setting !== 0 && setting !== false;
}

export function displayName(name: string, uppercase: boolean): string {
  return uppercase ? name.toUpperCase() : capitalizeWords(name);
}

export function useUppercaseDisplay(): boolean {
  return isUppercaseDisplay(useContext(StoreDisplayContext).uppercaseDisplayEnabled);
}

export function useUppercaseDisplayClass(): 'uppercase' | 'capitalize' {
  return useUppercaseDisplay() ? 'uppercase' : 'capitalize';
}

export function useDisplayName(): (name: string | null | undefined) => string {
  const uppercase = useUppercaseDisplay();
  return useCallback((name) => displayName(name ?? '', uppercase), [uppercase]);
}

export function useFormatCurrency(): (amount: number) => string {
  const currency = useContext(StoreDisplayContext).currency;
  return useCallback((amount) => formatCurrency(amount, currency), [currency]);
}
