// @vitest-environment jsdom
import * as Tooltip from '@radix-ui/react-tooltip';
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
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

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), info: vi.fn(), success: vi.fn(), warning: vi.fn() }) }));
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

const noStockStats = { low_stock_count: 0, critical_stock_count: 0, expiring_soon_count: 0, expired_count: 0 };
let stockStats: Record<string, number> = noStockStats;
let statsDays: unknown[] = [];

function mount(path: string, auth: Partial<AuthContextValue>, page = <Page />) {
  const core = createCoreClient({
    transport: createFakeTransport({
      getStockBatchStats: (args) => {
        statsDays.push(args[0]);
        return answer(stockStats);
      },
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
    held: { userId: 'u1', keys: [], everyKey: false, settled: true },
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
  stockStats = noStockStats;
  statsDays = [];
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

  it('RequireRole waits, loading, while the keys come from the role alone; the settled answer decides', async () => {
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    const owner = { ...ada, role: 'admin' };
    const early = { held: { userId: 'u1', keys: [], everyKey: false, settled: false, grantScope: { unrestricted: false, ownPermissions: [] } }, user: owner };
    mount('/settings', early, <><RequireRole>secret</RequireRole><Where /></>);
    await act(async () => undefined);
    expect(screen.getByRole('status', { name: 'Loading' })).toBeTruthy();
    expect(screen.getByTestId('where').textContent).toBe('/settings');
    expect(toast.error).not.toHaveBeenCalled();
    cleanup();
    mount('/settings', { user: owner, isAdmin: true, held: { userId: 'u1', keys: ['manage_staff'], everyKey: false, settled: true, grantScope: { unrestricted: false, ownPermissions: [] } } }, <><RequireRole>secret</RequireRole><Where /></>);
    expect(await screen.findByText('secret')).toBeTruthy();
    expect(toast.error).not.toHaveBeenCalled();
  });
});

describe('the inventory badge', () => {
  const inventoryLink = () => document.getElementById('tour-nav-inventory');

  it.each([
    ['nothing to report', noStockStats, ''],
    ['low, critical, expired and expiring soon add up', { low_stock_count: 2, critical_stock_count: 3, expiring_soon_count: 4, expired_count: 1 }, '10'],
    ['99 is shown as it is', { low_stock_count: 99, critical_stock_count: 0, expiring_soon_count: 0, expired_count: 0 }, '99'],
    ['above 99', { low_stock_count: 50, critical_stock_count: 10, expiring_soon_count: 20, expired_count: 20 }, '99+'],
  ])('%s', async (_name, stats, shown) => {
    stockStats = stats;
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    mount('/dashboard', {});
    await waitFor(() => expect(statsDays).toHaveLength(1));
    await act(async () => undefined);
    await waitFor(() => expect(inventoryLink()?.textContent).toBe(`Inventory${shown}`));
  });

  it('asks with a 90-day window when the store sets none', async () => {
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    mount('/dashboard', {});
    await waitFor(() => expect(statsDays).toEqual([90]));
  });
});

describe('the post-restore notice', () => {
  it('shows once after unlock on an unlinked till, and its action opens the cloud settings', async () => {
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    sessionStorage.setItem('tavim_just_restored', '1');
    mount('/dashboard', {}, <><Page /><Where /></>);
    await screen.findByText('the page');
    expect(toast.warning).toHaveBeenCalledTimes(1);
    const [title, options] = vi.mocked(toast.warning).mock.calls[0]!;
    expect(title).toBe("Your data is back, but this device isn't linked to cloud sync yet.");
    expect(options).toMatchObject({ duration: 20_000, action: { label: 'Link Tavimor Cloud' } });
    act(() => (options as unknown as { action: { onClick(): void } }).action.onClick());
    expect(screen.getByTestId('where').textContent).toBe('/settings/cloud');
    expect(toast.warning).toHaveBeenCalledTimes(1);
  });

  it('waits for the unlock', async () => {
    localStorage.setItem(STORAGE_KEYS.user, JSON.stringify(ada));
    localStorage.setItem(STORAGE_KEYS.recentUsers, JSON.stringify([{ ...ada, last_login: '2026-12-16T08:00:00.000Z' }]));
    sessionStorage.setItem('tavim_just_restored', '1');
    mount('/dashboard', {});
    await screen.findByText('Welcome back, Ada');
    expect(toast.warning).not.toHaveBeenCalled();
    expect(sessionStorage.getItem('tavim_just_restored')).toBe('1');
  });

  it('stays quiet on a linked till', async () => {
    localStorage.setItem('auth_token', 'token-1');
    sessionStorage.setItem(SESSION_FLAG_KEY, '1');
    sessionStorage.setItem('tavim_just_restored', '1');
    mount('/dashboard', {});
    await screen.findByText('the page');
    expect(toast.warning).not.toHaveBeenCalled();
  });
});
