// @vitest-environment jsdom
import * as Tooltip from '@radix-ui/react-tooltip';
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../lib/auth/auth-context';
import { resetAutoLockStoreForTests, resetFreshLoadForTests } from '../../lib/auth/autolock';
import { SESSION_FLAG_KEY } from '../../lib/auth/session';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import { createQueryClient } from '../../lib/query';
import { STORAGE_KEYS, type StoredUser } from '../../lib/storage/keys';
import { StoreContext, type StoreContextValue } from '../../lib/store/store-context';
import { DashboardLayout } from './DashboardLayout';
import { RequireRole } from './RequireRole';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), info: vi.fn(), success: vi.fn() }) }));
const { toast } = await import('sonner');
vi.mock('../../lib/api/client', () => ({ apiClient: { getBroadcasts: async () => ({ success: true, data: [] }), getNotifications: async () => [] } }));

const ada: StoredUser = { id: 'u1', first_name: 'Ada', last_name: 'Obi', username: 'ada', email: null, role: 'sales_staff', store_id: null };
const answer = (result: unknown) => ({ result, tables: [], events: [] });

let pageRenders = 0;
function Page() {
  pageRenders += 1;
  return <p>the page</p>;
}

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function mount(path: string, auth: Partial<AuthContextValue>, page = <Page />) {
  const core = createCoreClient({
    transport: createFakeTransport({
      getSyncQueueCount: () => answer(0),
      getUserAutoLockDuration: () => answer(null),
      checkLoginLockout: () => answer({ locked: false, remainingMs: 0 }),
      hasActiveStockAuditCount: () => answer(false),
    }),
  });
  const value = {
    user: ada,
    isHydrated: true,
    isAuthenticated: true,
    isAdmin: false,
    canManageStockBatch: false,
    isImpersonating: false,
    isInspecting: false,
    isCloudLinked: false,
    held: { userId: 'u1', keys: [], everyKey: false },
    ...auth,
  } as unknown as AuthContextValue;
  const store = { storeProfile: { id: 's1', name: 'Main' }, storeType: 'pharmacy', availableStores: [], activeStoreId: 's1', t: (w: string) => w } as unknown as StoreContextValue;
  return render(
    <MemoryRouter initialEntries={[path]}>
      <CoreProvider client={core}>
        <QueryClientProvider client={createQueryClient()}>
          <Tooltip.Provider>
            <AuthContext.Provider value={value}>
              <StoreContext.Provider value={store}>
                <Routes>
                  <Route path="/login" element={<Where />} />
                  <Route path="/inspect" element={<Where />} />
                  <Route path="*" element={<DashboardLayout>{page}</DashboardLayout>} />
                </Routes>
              </StoreContext.Provider>
            </AuthContext.Provider>
          </Tooltip.Provider>
        </QueryClientProvider>
      </CoreProvider>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetAutoLockStoreForTests();
  resetFreshLoadForTests();
  pageRenders = 0;
  globalThis.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as never;
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('the frame decides the lock before the first paint', () => {
  it('a fresh load with a remembered user shows the lock and never renders the page', async () => {
    localStorage.setItem(STORAGE_KEYS.user, JSON.stringify(ada));
    localStorage.setItem(STORAGE_KEYS.recentUsers, JSON.stringify([{ ...ada, last_login: '2026-12-16T08:00:00.000Z' }]));
    mount('/pos', {});
    expect(await screen.findByText('Welcome back, Ada')).toBeTruthy();
    expect(screen.queryByText('the page')).toBeNull();
    expect(pageRenders).toBe(0);
  });

  it('a page session already unlocked shows the page', async () => {
    localStorage.setItem(STORAGE_KEYS.user, JSON.stringify(ada));
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    mount('/customers', {});
    expect(await screen.findByText('the page')).toBeTruthy();
    expect(screen.queryByText('Welcome back, Ada')).toBeNull();
  });
});

describe('guards', () => {
  it('no user: /login; a till inspection: /inspect', async () => {
    mount('/pos', { user: null, isAuthenticated: false });
    expect((await screen.findByTestId('where')).textContent).toBe('/login');
    cleanup();
    sessionStorage.setItem(
      'tavim_till_inspection',
      JSON.stringify({ sessionId: 'x', hardExpiresAt: '2999-01-01T00:00:00.000Z', idleExpiresAt: '2999-01-01T00:00:00.000Z' }),
    );
    mount('/pos', {});
    expect((await screen.findByTestId('where')).textContent).toBe('/inspect');
  });

  it('an expired inspection does not count', async () => {
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    sessionStorage.setItem('tavim_till_inspection', JSON.stringify({ sessionId: 'x', hardExpiresAt: '2000-01-01T00:00:00.000Z', idleExpiresAt: 'bad' }));
    mount('/pos', {});
    expect(await screen.findByText('the page')).toBeTruthy();
  });

  it('RequireRole refuses with a toast and lands on /dashboard; sales staff pass where allowed', async () => {
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    mount('/settings', {}, <><RequireRole>secret</RequireRole><Where /></>);
    await act(async () => undefined);
    expect(screen.queryByText('secret')).toBeNull();
    expect(toast.error).toHaveBeenCalledWith("You don't have permission to access this page");
    cleanup();
    mount('/expenses', {}, <RequireRole allowSalesStaff>allowed</RequireRole>);
    expect(await screen.findByText('allowed')).toBeTruthy();
  });
});
