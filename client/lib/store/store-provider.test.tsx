// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../auth/auth-context';
import { CoreProvider, createCoreClient, createFakeTransport, type FakeTransport } from '../core';
import type { Row } from '../core/operations';
import { createQueryClient } from '../query';
import { STORAGE_KEYS, type StoredUser } from '../storage/keys';
import { StoreProvider, type StoreServices } from './StoreProvider';
import { useStore, type StoreContextValue } from './store-context';
import { terminology } from './terminology';

const answer = (result: unknown) => ({ result, tables: [], events: [] });

// Rows are answered as copies, as a real core's answers are: a shared object changed in place
// would look unchanged to the query cache and never render again.
function fakeCore(stores: Row[]): FakeTransport {
  const copy = (row: Row | undefined) => (row ? { ...row } : null);
  return createFakeTransport({
    setActiveStoreId: () => answer(null),
    getStoreById: ([id]) => answer(copy(stores.find((store) => store.id === id))),
    getFirstStore: () => answer(copy(stores[0])),
    getAllStores: () => answer(stores.map((store) => ({ ...store }))),
    update: ([, id, changes]) => {
      Object.assign(stores.find((store) => store.id === id) ?? {}, changes);
      return { result: null, tables: ['stores'], events: [] };
    },
  });
}

function user(store_id: string | null): StoredUser {
  return { id: 'u1', first_name: 'Bola', last_name: '', username: 'bola', email: null, role: 'admin', store_id };
}

let seen: StoreContextValue | null = null;
function Probe() {
  seen = useStore();
  return null;
}

function renderStore(stores: Row[], signedIn: StoredUser | null, services: Partial<StoreServices> = {}) {
  const transport = fakeCore(stores);
  const core = createCoreClient({ transport });
  const queryClient = createQueryClient();
  const auth = { user: signedIn, isHydrated: true, isCloudLinked: false } as AuthContextValue;
  const view = render(
    <MemoryRouter initialEntries={['/']}>
      <CoreProvider client={core}>
        <QueryClientProvider client={queryClient}>
          <AuthContext.Provider value={auth}>
            <StoreProvider services={{ isOnline: () => false, getToken: () => null, isDesktop: () => false, ...services }}>
              <Routes>
                <Route path="/" element={<Probe />} />
                <Route path="*" element={<p>elsewhere</p>} />
              </Routes>
            </StoreProvider>
          </AuthContext.Provider>
        </QueryClientProvider>
      </CoreProvider>
    </MemoryRouter>,
  );
  return { transport, queryClient, view };
}

const syncSpy = () => {
  const runs = { count: 0 };
  const sync = {
    sync: async () => {
      runs.count++;
      return { success: true, pushed: 0, pulled: 0, error: null, refusal: null };
    },
    isSyncRunning: () => false,
    checkSyncHealth: async () => undefined,
  };
  return { runs, sync };
};

beforeEach(() => {
  localStorage.clear();
  seen = null;
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.className = '';
});

describe('StoreProvider', () => {
  it('without a fixed store or a stored id, the first live store becomes active and is stored', async () => {
    const { transport } = renderStore([{ id: 's1', name: 'Main', store_type: 'grocery', theme: 'ocean', currency: 'NGN' }], user(null));
    await waitFor(() => expect(seen?.activeStoreId).toBe('s1'));
    expect(localStorage.getItem(STORAGE_KEYS.activeStoreId)).toBe('s1');
    await waitFor(() => expect(seen?.storeType).toBe('grocery'));
    expect(seen?.t('category')).toBe('Department');
    expect(document.documentElement.classList.contains('theme-ocean')).toBe(true);
    expect(transport.requests.some((r) => r.op === 'setActiveStoreId' && r.args[0] === 's1')).toBe(true);
  });

  it('a user with a fixed store whose row is missing gets no profile and no fall-back', async () => {
    const { transport } = renderStore([{ id: 'other', name: 'Other' }], user('gone'));
    await waitFor(() => expect(seen?.loading).toBe(false));
    expect(seen?.storeProfile).toBeNull();
    expect(seen?.activeStoreId).toBe('gone');
    expect(seen?.storeType).toBe('pharmacy');
    expect(transport.requests.some((r) => r.op === 'getFirstStore')).toBe(false);
  });

  it('store words by type, retail words for other types, unknown terms unchanged', () => {
    expect(terminology('grocery', 'category')).toBe('Department');
    expect(terminology('general', 'category')).toBe('Category');
    expect(terminology('pharmacy', 'registration_number')).toBe('NAFDAC Number');
    expect(terminology('pharmacy', 'unknown')).toBe('unknown');
  });

  it('going online with a token starts one sync; without a token nothing happens', async () => {
    const withToken = syncSpy();
    renderStore([{ id: 's1' }], user(null), { isOnline: () => true, getToken: () => 't', sync: withToken.sync });
    await waitFor(() => expect(withToken.runs.count).toBe(1));
    act(() => void window.dispatchEvent(new Event('online')));
    await waitFor(() => expect(withToken.runs.count).toBe(2));
    cleanup();
    const without = syncSpy();
    renderStore([{ id: 's1' }], user(null), { isOnline: () => true, getToken: () => null, sync: without.sync });
    act(() => void window.dispatchEvent(new Event('online')));
    await waitFor(() => expect(seen?.loading).toBe(false));
    expect(without.runs.count).toBe(0);
  });

  it('switching stores clears the query cache and the cart; a store not on offer is refused', async () => {
    const { queryClient } = renderStore([{ id: 's1' }, { id: 's2' }], user(null));
    await waitFor(() => expect(seen?.availableStores).toHaveLength(2));
    localStorage.setItem(STORAGE_KEYS.posCart, '{"items":[1]}');
    await expect(seen!.switchStore('elsewhere')).rejects.toThrow('That store is not available to you.');
    expect(seen?.activeStoreId).toBe('s1');
    expect(localStorage.getItem(STORAGE_KEYS.posCart)).not.toBeNull();
    queryClient.setQueryData(['marker'], 1);
    await act(() => seen!.switchStore('s2'));
    expect(queryClient.getQueryData(['marker'])).toBeUndefined();
    expect(localStorage.getItem(STORAGE_KEYS.posCart)).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.activeStoreId)).toBe('s2');
    await waitFor(() => expect(seen?.activeStoreId).toBe('s2'));
  });

  it('a user with a fixed store may switch to none', async () => {
    renderStore([{ id: 's1' }, { id: 's2' }], user('s1'));
    await waitFor(() => expect(seen?.storeProfile?.id).toBe('s1'));
    expect(seen?.availableStores).toEqual([]);
    await expect(seen!.switchStore('s2')).rejects.toThrow('That store is not available to you.');
  });

  it('"widget-deeplink" follows only in-app paths', async () => {
    const { view } = renderStore([{ id: 's1' }], user(null));
    await waitFor(() => expect(seen).not.toBeNull());
    for (const outside of ['https://elsewhere.example/x', '//elsewhere.example/x', 'javascript:alert(1)', '/\\elsewhere.example'])
      act(() => void window.dispatchEvent(new CustomEvent('widget-deeplink', { detail: outside })));
    expect(view.queryByText('elsewhere')).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent('widget-deeplink', { detail: '/inventory' })));
    expect(view.getByText('elsewhere')).toBeTruthy();
  });

  it('setTheme writes the profile and moves the theme class', async () => {
    renderStore([{ id: 's1', theme: 'ocean' }], user(null));
    await waitFor(() => expect(seen?.theme).toBe('ocean'));
    await act(() => seen!.setTheme('default'));
    await waitFor(() => expect(seen?.theme).toBe('default'));
    await waitFor(() => expect([...document.documentElement.classList].filter((name) => name.startsWith('theme-'))).toEqual([]));
  });
});
