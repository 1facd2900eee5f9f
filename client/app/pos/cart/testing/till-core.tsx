/// <reference types="node" />
// The cart panel and the customer picker over the real core: its WebAssembly build with an
// in-memory database holding one store, its cashier, customers and rewards.
import { QueryClientProvider } from '@tanstack/react-query';
import { render, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { expect } from 'vitest';
import { AppToaster } from '../../../../components/frame/AppToaster';
import { AuthContext, type AuthContextValue } from '../../../../lib/auth/auth-context';
import { direct, loadRealCore, type RealCore } from '../../../../lib/auth/testing/real-core';
import { CoreProvider, type CoreClient } from '../../../../lib/core';
import { createQueryClient, invalidateTables } from '../../../../lib/query';
import { StoreContext, type StoreContextValue } from '../../../../lib/store/store-context';

export const STORE = 'store-till';
export const CASHIER = { id: 'u-till', first_name: 'Ngozi', last_name: 'Eze', username: 'ngozi', role: 'admin', store_id: STORE };

export const CUSTOMERS = [
  { id: 'c-ada', first_name: 'Ada', last_name: 'Obi', phone: '08031112222', loyalty_points: 450 },
  { id: 'c-bola', first_name: 'Bola', last_name: 'Adeyemi', phone: '09075553333', loyalty_points: 50 },
  { id: 'c-chidi', first_name: 'Chidi', last_name: '', phone: '', loyalty_points: 0 },
];

export async function seededTillCore(): Promise<RealCore> {
  const core = await loadRealCore();
  direct(core, 'setActiveStoreId', [STORE]);
  direct(core, 'insert', ['stores', { id: STORE, name: 'Till Store', currency: 'NGN', vat_percentage: 0 }]);
  direct(core, 'insert', ['users', { ...CASHIER, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
  direct(core, 'setCurrentUser', [CASHIER]);
  for (const customer of CUSTOMERS) direct(core, 'insert', ['customers', { ...customer, outstanding_balance: 0 }]);
  const reward = (id: string, label: string, cost: number, value: number, active: number, order: number) =>
    direct(core, 'insert', ['loyalty_redemption_options', { id, label, points_cost: cost, discount_value: value, is_active: active, sort_order: order }]);
  reward('r-500', '₦500 Discount', 500, 500, 1, 0);
  reward('r-300', '₦300 Discount', 300, 300, 1, 1);
  reward('r-cheap', 'Tiny treat', 50, 100, 1, 2);
  reward('r-delivery', 'Free Delivery', 200, 0, 1, 3);
  reward('r-old', 'Retired offer', 100, 100, 0, 4);
  return core;
}

export function storeContext(profile: Record<string, unknown> = {}, vatPercentage = 0): StoreContextValue {
  return {
    storeProfile: { id: STORE, name: 'Till Store', markup_sales_enabled: 1, loyalty_program_enabled: 1, ...profile },
    activeStoreId: STORE,
    vatPercentage,
  } as unknown as StoreContextValue;
}

function auth(keys: readonly string[]): AuthContextValue {
  return { user: CASHIER, held: { userId: CASHIER.id, keys: [...keys], everyKey: false } } as unknown as AuthContextValue;
}

function WhereAmI() {
  const location = useLocation();
  return <p data-testid="location">{`${location.pathname}${location.search}`}</p>;
}

export interface TillMount {
  page: CoreClient;
}

/** Renders `ui` at `/pos` with the providers the till has; other addresses show where they lead. */
export async function mountOnTill(core: RealCore, ui: ReactNode, { keys = [] as readonly string[], store = storeContext() } = {}): Promise<TillMount> {
  const page = await core.page();
  const queryClient = createQueryClient();
  page.registerInvalidateTablesFn((tables) => void invalidateTables(queryClient, tables));
  render(
    <CoreProvider client={page}>
      <QueryClientProvider client={queryClient}>
        <AuthContext.Provider value={auth(keys)}>
          <StoreContext.Provider value={store}>
            <MemoryRouter initialEntries={['/pos']}>
              <Routes>
                <Route path="/pos" element={ui} />
                <Route path="*" element={<WhereAmI />} />
              </Routes>
            </MemoryRouter>
          </StoreContext.Provider>
          <AppToaster />
        </AuthContext.Provider>
      </QueryClientProvider>
    </CoreProvider>,
  );
  return { page };
}

/** Dialogs as from 768 pixels wide: centred, not drawers. */
export function asDesktopWidth(): void {
  window.matchMedia = ((query: string) => ({
    matches: query.includes('min-width: 640px') || query.includes('min-width: 768px'),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
}

export const toastTexts = () => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent ?? '');
export const toastShown = (text: string) => waitFor(() => expect(toastTexts().some((t) => t.includes(text))).toBe(true));

/** A customer as the customers page reads it. */
export function customerRow(core: RealCore, id: string): Record<string, unknown> | undefined {
  const rows = direct(core, 'getCustomers', []) as Array<Record<string, unknown>>;
  return rows.find((row) => row.id === id);
}
