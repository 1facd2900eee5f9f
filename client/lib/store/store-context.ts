import { createContext, useContext } from 'react';
import type { Row } from '../core/operations';

export interface StoreContextValue {
  storeProfile: Row | null;
  loading: boolean;
  storeType: string;
  theme: string;
  isInitialized: boolean;
  vatPercentage: number;
  updateStoreProfile(changes: Row): Promise<void>;
  setTheme(theme: string): Promise<void>;
  t(term: string): string;
  activeStoreId: string | null;
  availableStores: Row[];
  switchStore(storeId: string): Promise<void>;
  isSwitchingStore: boolean;
  refetch(): Promise<unknown>;
}

export const StoreContext = createContext<StoreContextValue | null>(null);

export function useStore(): StoreContextValue {
  const value = useContext(StoreContext);
  if (!value) throw new Error('useStore must be used within a StoreProvider');
  return value;
}
