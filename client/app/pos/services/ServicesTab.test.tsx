// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../../lib/core';
import type { CoreAnswer } from '../../../lib/core/types';
import { createQueryClient } from '../../../lib/query';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import { ServicesTab } from './ServicesTab';

const services = [
  { id: 'v1', name: 'Deep Tissue Massage', code: 'SRV-SPA-01', category: ' Spa ', price: 15000 },
  { id: 'v2', name: 'Blood Pressure Check', code: null, category: 'Clinic', price: 500 },
  { id: 'v3', name: 'Braiding', code: 'HAIR-2', category: null, price: 8000 },
  { id: 'v4', name: 'Facial', code: '', category: 'Spa', price: 9000 },
];

const answer = (result: unknown): CoreAnswer => ({ result, tables: [], events: [] });

function mount({
  rows = services,
  keys = [] as string[],
  searchText = '',
  getServices,
}: { rows?: unknown[]; keys?: string[]; searchText?: string; getServices?: () => CoreAnswer | Promise<CoreAnswer> } = {}) {
  const transport = createFakeTransport({ getServices: getServices ?? (() => answer(rows)) });
  const auth = { user: { id: 'u1' }, held: { userId: 'u1', keys, everyKey: false } } as unknown as AuthContextValue;
  const store = { storeProfile: { id: 's1' }, activeStoreId: 's1', storeType: 'retail', t: (w: string) => w } as unknown as StoreContextValue;
  const onClearSearch = vi.fn();
  const onTapService = vi.fn();
  render(
    <MemoryRouter>
      <CoreProvider client={createCoreClient({ transport })}>
        <QueryClientProvider client={createQueryClient()}>
          <AuthContext.Provider value={auth}>
            <StoreContext.Provider value={store}>
              <ServicesTab searchText={searchText} onClearSearch={onClearSearch} onTapService={onTapService} />
            </StoreContext.Provider>
          </AuthContext.Provider>
        </QueryClientProvider>
      </CoreProvider>
    </MemoryRouter>,
  );
  return { transport, onClearSearch, onTapService };
}

const shown = () => [...document.querySelectorAll('[data-service-id]')].map((card) => card.getAttribute('data-service-id'));

afterEach(() => cleanup());

describe('the services tab', () => {
  it('asks for the active store’s services and shows each as a non-stock card', async () => {
    const { transport, onTapService } = mount();
    await screen.findByText('Deep Tissue Massage');
    expect(transport.requests.find((r) => r.op === 'getServices')?.args).toEqual([{ storeId: 's1' }]);
    const card = (id: string) => document.querySelector(`[data-service-id="${id}"]`) as HTMLElement;
    expect(within(card('v1')).getByText('Spa • SRV-SPA-01')).toBeTruthy();
    expect(within(card('v2')).getByText('Clinic')).toBeTruthy();
    expect(within(card('v3')).getByText('General Service • HAIR-2')).toBeTruthy();
    for (const id of ['v1', 'v2', 'v3', 'v4']) {
      expect(within(card(id)).getByText('Service')).toBeTruthy();
      expect(within(card(id)).getByText('Non-stock')).toBeTruthy();
    }
    fireEvent.click(card('v2'));
    expect(onTapService).toHaveBeenCalledWith(services[1]);
  });

  it('chips are the distinct trimmed categories, sorted, and match exactly', async () => {
    mount();
    await screen.findByText('Facial');
    const chips = within(screen.getByRole('group', { name: 'Service categories' })).getAllByRole('button');
    expect(chips.map((chip) => chip.textContent)).toEqual(['All', 'Clinic', 'Spa']);
    fireEvent.click(screen.getByRole('button', { name: 'Spa' }));
    expect(shown()).toEqual(['v1', 'v4']);
  });

  it.each([
    ['massage', ['v1']],
    ['srv-spa', ['v1']],
    ['CLINIC', ['v2']],
    ['  hair-2 ', ['v3']],
    ['i', ['v1', 'v2', 'v3', 'v4']],
  ])('search %j keeps services whose name, code or category holds it', async (searchText, ids) => {
    mount({ searchText });
    await screen.findAllByText('Non-stock');
    expect(shown()).toEqual(ids);
  });

  it('nothing matching offers "Clear filters", which resets the chip and the search', async () => {
    const { onClearSearch } = mount({ searchText: 'pedicure' });
    expect(await screen.findByText('No services found')).toBeTruthy();
    expect(screen.getByText('No services matched your search or category filter.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(onClearSearch).toHaveBeenCalledTimes(1);
  });

  it('"Clear filters" also puts the category back to All', async () => {
    // a search that finds Facial, under a chip it is not in
    const { onClearSearch } = mount({ searchText: 'facial' });
    await screen.findByText('Facial');
    fireEvent.click(screen.getByRole('button', { name: 'Clinic' }));
    expect(screen.getByText('No services found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(onClearSearch).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'All' }).getAttribute('aria-pressed')).toBe('true');
    expect(shown()).toEqual(['v4']);
  });

  it.each([
    [['manage_products'], true],
    [['manage_staff'], true],
    [['process_sales'], false],
  ])('no services at all, for a user holding %j: the configure link is %s', async (keys, configures) => {
    mount({ rows: [], keys });
    expect(await screen.findByText('No services configured')).toBeTruthy();
    const link = screen.queryByRole('link', { name: 'Manage Services in Inventory' });
    if (configures) {
      expect(screen.getByText('Configure walk-in spa, styling, clinic, or repair services in the Inventory catalog to sell them here.')).toBeTruthy();
      expect(link?.getAttribute('href')).toBe('/inventory/services');
    } else {
      expect(screen.getByText('No services configured for this store yet. Contact a store manager to configure services.')).toBeTruthy();
      expect(link).toBeNull();
    }
  });

  it('says it is loading, and a failed read is not taken for an empty catalogue', async () => {
    let fail!: (answer: CoreAnswer) => void;
    mount({ getServices: () => new Promise<CoreAnswer>((resolve) => (fail = resolve)) });
    expect(screen.getByText('Loading services catalog...')).toBeTruthy();
    fail({ error: 'The database is not open.', code: 'CORE_UNAVAILABLE' });
    expect(await screen.findByText("Couldn't load services on this device")).toBeTruthy();
    expect(screen.queryByText('No services configured')).toBeNull();
  });
});
