// @vitest-environment jsdom
// `/pos?dispense_rx=…` on the real core (its WebAssembly build with an in-memory database) and
// the till's real cart: what lands in the cart, what the cashier is told, and the address after.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import { direct, loadRealCore, type RealCore } from '../../../lib/auth/testing/real-core';
import { usePOSCart, usePOSCartStore } from '../../../lib/cart';
import { installTestPureCore } from '../../../lib/cart/testing/pure-core';
import { CoreProvider, type CoreClient } from '../../../lib/core';
import type { PosProduct } from '../../../lib/core/pure-ops';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import { mapStorage } from '../../../lib/testing/map-storage';
import { AppToaster } from '../../../components/frame/AppToaster';
import {
  NO_PRESCRIPTION_MATCH,
  PRESCRIPTION_LOADED,
  PRESCRIPTION_LOAD_FAILED,
  REFILL_LOADED,
  useDispensePrescription,
} from './use-dispense-prescription';

Object.assign(globalThis, { localStorage: mapStorage() });
const pure = await installTestPureCore();

const STORE = 'store-rx';
const USER = { id: 'u-rx', first_name: 'Rita', last_name: 'Okafor', username: 'rita', role: 'pharmacist', store_id: STORE };

async function seededCore(): Promise<RealCore | null> {
  const core = await loadRealCore();
  const probe = core.wasm.call('matchPrescriptionItems', [[], []]) as { code?: string };
  if (probe.code === 'UNKNOWN_OPERATION') return null;
  direct(core, 'setActiveStoreId', [STORE]);
  direct(core, 'insert', ['stores', { id: STORE, name: 'Rx Store', currency: 'NGN', vat_percentage: 0 }]);
  direct(core, 'setCurrentUser', [USER]);
  return core;
}

const real = pure ? await seededCore() : null;

const medication = (name: string, strength: string | null, quantity: number | null) => ({
  product_name: name,
  strength,
  dosage: '1 daily',
  quantity,
  refills_authorized: 2,
});

function createPrescription(items: ReturnType<typeof medication>[]): string {
  return direct(real!, 'createPrescription', [
    { prescription_number: 'RX-2026-417', patient_name: 'Ada Obi', doctor_name: 'Dr Eze', status: 'ready', store_id: STORE },
    items,
  ]) as string;
}

const product = (id: string, name: string, strength: string, price: number, stock = 10): PosProduct => ({
  id,
  name,
  strength,
  unit_price: price,
  stock,
  cost_price: price / 2,
  reorder_level: 5,
});
const PRODUCTS = [
  product('p-amox-a', 'Amoxil', '500mg', 150),
  product('p-amox-b', 'Amoxil', '500mg', 170),
  product('p-para', 'Paracetamol', '500mg', 40),
];

const store = { storeProfile: { id: STORE, store_type: 'pharmacy' }, vatPercentage: 0 } as unknown as StoreContextValue;
const auth = (keys: string[]) => ({ user: USER, held: { userId: USER.id, keys, everyKey: false } }) as unknown as AuthContextValue;

interface Controls {
  setProducts(products: PosProduct[] | undefined): void;
  clearPrescription(): void;
}

function Till({ initial, controls }: { initial: PosProduct[] | undefined; controls: Controls }) {
  const [products, setProducts] = useState(initial);
  const cart = usePOSCart(products ?? []);
  const { prescription, clearPrescription } = useDispensePrescription(products, cart);
  const location = useLocation();
  controls.setProducts = setProducts;
  controls.clearPrescription = clearPrescription;
  return (
    <>
      <span data-testid="search">{location.search}</span>
      <span data-testid="prescription">{prescription ? JSON.stringify(prescription) : 'none'}</span>
    </>
  );
}

interface Mounted {
  controls: Controls;
  reads: () => number;
}

async function mount(address: string, { keys = ['dispense_prescriptions'], products = PRODUCTS as PosProduct[] | undefined } = {}): Promise<Mounted> {
  const page: CoreClient = await real!.page();
  const send = vi.spyOn(page, 'call');
  const controls: Controls = { setProducts: () => undefined, clearPrescription: () => undefined };
  render(
    <MemoryRouter initialEntries={[address]}>
      <CoreProvider client={page}>
        <StoreContext.Provider value={store}>
          <AuthContext.Provider value={auth(keys)}>
            <Till initial={products} controls={controls} />
            <AppToaster />
          </AuthContext.Provider>
        </StoreContext.Provider>
      </CoreProvider>
    </MemoryRouter>,
  );
  return { controls, reads: () => send.mock.calls.filter(([op]) => op === 'getPrescriptionItems').length };
}

const toastTexts = () => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent ?? '');
const toastShown = (text: string) => waitFor(() => expect(toastTexts().some((t) => t.includes(text))).toBe(true));
const search = () => screen.getByTestId('search').textContent;
const held = () => screen.getByTestId('prescription').textContent;
const lines = () => usePOSCartStore.getState().cart.map((line) => [line.id, line.quantity, line.unit_price, line.original_unit_price, line.subtotal]);
// Lets the core's answers and the effects they start settle.
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 50)));

describe.skipIf(!real)('loading a prescription into the till', { timeout: 30_000 }, () => {
  beforeEach(() => {
    usePOSCartStore.setState({ cart: [], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null });
  });
  afterEach(() => {
    toast.dismiss();
    cleanup();
  });

  it('puts each medication in the cart once, from the first product of its name and strength', async () => {
    const id = createPrescription([medication('Amoxil', '500mg', 2), medication('Paracetamol', '500mg', null), medication('Unknown', '1mg', 1)]);
    await mount(`/pos?tab=products&dispense_rx=${id}`);
    await toastShown(PRESCRIPTION_LOADED);
    expect(lines()).toEqual([
      ['p-amox-a', 2, 150, 150, 300],
      ['p-para', 1, 40, 40, 40],
    ]);
    expect(JSON.parse(held()!)).toEqual({ id, isRefill: false });
    await waitFor(() => expect(search()).toBe('?tab=products'));
  });

  it('says a refill was loaded, and forgets the prescription when the screen asks', async () => {
    const id = createPrescription([medication('Paracetamol', '500mg', 3)]);
    const { controls } = await mount(`/pos?dispense_rx=${id}&refill=1&tab=history`);
    await toastShown(REFILL_LOADED);
    expect(JSON.parse(held()!)).toEqual({ id, isRefill: true });
    await waitFor(() => expect(search()).toBe('?tab=history'));
    act(() => controls.clearPrescription());
    expect(held()).toBe('none');
  });

  it('waits for the product list, then for the sale being rung up to end', async () => {
    const id = createPrescription([medication('Amoxil', '500mg', 1)]);
    const other = { id: 'p-other', name: 'Other', quantity: 1, unit_price: 10, original_unit_price: 10, subtotal: 10 };
    usePOSCartStore.setState({ cart: [other] });
    const { controls, reads } = await mount(`/pos?dispense_rx=${id}`, { products: undefined });
    await settle();
    act(() => controls.setProducts(PRODUCTS));
    await settle();
    expect(reads()).toBe(0);
    expect(lines()).toEqual([['p-other', 1, 10, 10, 10]]);
    expect(search()).toBe(`?dispense_rx=${id}`);

    act(() => usePOSCartStore.setState({ cart: [] }));
    await toastShown(PRESCRIPTION_LOADED);
    expect(lines()).toEqual([['p-amox-a', 1, 150, 150, 150]]);
    expect(reads()).toBe(1);
    await waitFor(() => expect(search()).toBe(''));
  });

  it('tells the cashier when nothing matched and leaves the cart empty', async () => {
    const id = createPrescription([medication('Amoxil', '250mg', 1)]);
    await mount(`/pos?dispense_rx=${id}`);
    await toastShown(NO_PRESCRIPTION_MATCH);
    expect(lines()).toEqual([]);
    expect(held()).toBe('none');
    await waitFor(() => expect(search()).toBe(''));
  });

  it('a prescription that cannot be read is a failure, logged', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await mount('/pos?dispense_rx=no-such-prescription&refill=1&tab=products');
    await toastShown(PRESCRIPTION_LOAD_FAILED);
    expect(logged.mock.calls.some(([message]) => message === 'Failed to load prescription to POS:')).toBe(true);
    expect(held()).toBe('none');
    await waitFor(() => expect(search()).toBe('?tab=products'));
    logged.mockRestore();
  });

  it('does nothing for a user who may not dispense', async () => {
    const id = createPrescription([medication('Amoxil', '500mg', 1)]);
    const { reads } = await mount(`/pos?dispense_rx=${id}`, { keys: ['process_sales'] });
    await settle();
    expect(reads()).toBe(0);
    expect(lines()).toEqual([]);
    expect(search()).toBe(`?dispense_rx=${id}`);
  });
});
