// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePOSCartStore } from '../../lib/cart';
import { installTestPureCore } from '../../lib/cart/testing/pure-core';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import type { CoreAnswer } from '../../lib/core/types';
import { createQueryClient } from '../../lib/query';
import { StoreContext, type StoreContextValue } from '../../lib/store/store-context';
import { PaymentDialog } from './PaymentDialog';

const pure = await installTestPureCore();

const line = { id: 'p-1', name: 'Paracetamol', quantity: 3, unit_price: 1450, original_unit_price: 1450, subtotal: 4350 };
const store = {
  storeProfile: { id: 'store-1', enabled_payment_methods: null },
  activeStoreId: 'store-1',
  vatPercentage: 0,
} as unknown as StoreContextValue;

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function mount(handlePayment: (args: readonly unknown[]) => Promise<CoreAnswer>, extra: { onClearReward?: () => void } = {}) {
  const transport = createFakeTransport({
    getPaymentAccounts: () => ({ result: [], tables: [], events: [] }),
    handlePayment,
  });
  const core = createCoreClient({ transport });
  const onCompleted = vi.fn();
  function Harness() {
    const [open, setOpen] = useState(true);
    return (
      <>
        <span data-testid="open">{open ? 'open' : 'closed'}</span>
        <PaymentDialog
          open={open}
          onOpenChange={setOpen}
          total={4350}
          customer={null}
          onClearReward={extra.onClearReward ?? (() => undefined)}
          onCompleted={onCompleted}
        />
      </>
    );
  }
  render(
    <CoreProvider client={core}>
      <QueryClientProvider client={createQueryClient()}>
        <StoreContext.Provider value={store}>
          <Harness />
        </StoreContext.Provider>
      </QueryClientProvider>
    </CoreProvider>,
  );
  return { transport, onCompleted };
}

const saleAnswer: CoreAnswer = {
  result: { saleId: '5a3f1c20-0000-4000-8000-000000000000', transactionNumber: 'TXN-1', receipt: { id: '5a3f1c20-0000-4000-8000-000000000000' } },
  tables: ['sales'],
  events: [],
};

// Rendering the dialog with its drawer and the core's figures takes a while on a loaded machine.
describe.skipIf(!pure)('the payment dialog', { timeout: 30_000 }, () => {
  beforeEach(() => {
    usePOSCartStore.setState({ cart: [line], discount: 0, discountType: 'fixed', redeemedOption: null, isResellerSale: false, markupType: null });
  });
  afterEach(cleanup);

  it('fills the tender with the total and sends one sale however often "Process Payment" is pressed', async () => {
    const answer = deferred<CoreAnswer>();
    const { transport, onCompleted } = mount(() => answer.promise);
    const amount = (await screen.findByTestId('cash-amount')) as HTMLInputElement;
    await waitFor(() => expect(amount.value).toBe('4350'));
    const button = screen.getByTestId('process-payment');
    fireEvent.click(button);
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(button.textContent).toBe('Processing...'));
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(transport.requests.filter((r) => r.op === 'handlePayment')).toHaveLength(1);
    const sent = transport.requests.find((r) => r.op === 'handlePayment')?.args[0] as Record<string, unknown>;
    expect(sent).toMatchObject({ paymentMethod: 'cash', amountPaid: '4350', total: 4350, customerId: null, cart: [line] });

    await act(async () => answer.resolve(saleAnswer));
    await waitFor(() => expect(onCompleted).toHaveBeenCalledTimes(1));
    expect(usePOSCartStore.getState().cart).toEqual([]);
    expect(screen.getByTestId('open').textContent).toBe('closed');
  });

  it('opens with the focus in the amount, its text selected, and Enter there pays with what was typed', async () => {
    const { transport, onCompleted } = mount(async () => saleAnswer);
    const amount = (await screen.findByTestId('cash-amount')) as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(amount));
    expect([amount.selectionStart, amount.selectionEnd]).toEqual([0, '4350'.length]);
    fireEvent.change(amount, { target: { value: '5000' } });
    fireEvent.keyDown(amount, { key: 'Enter' });
    await waitFor(() => expect(onCompleted).toHaveBeenCalledTimes(1));
    const sent = transport.requests.filter((r) => r.op === 'handlePayment');
    expect(sent).toHaveLength(1);
    expect(sent[0]?.args[0]).toMatchObject({ paymentMethod: 'cash', amountPaid: '5000' });
  });

  it('a refused reward is taken off and the cart stays', async () => {
    const onClearReward = vi.fn();
    const { onCompleted } = mount(async () => ({ error: 'Rewards must cost at least 100 points to redeem', code: 'LOYALTY_REDEMPTION_BELOW_MINIMUM' }), { onClearReward });
    fireEvent.click(await screen.findByTestId('process-payment'));
    await waitFor(() => expect(onClearReward).toHaveBeenCalledTimes(1));
    expect(onCompleted).not.toHaveBeenCalled();
    expect(usePOSCartStore.getState().cart).toEqual([line]);
    expect(screen.getByTestId('open').textContent).toBe('open');
    expect((screen.getByTestId('process-payment') as HTMLButtonElement).disabled).toBe(false);
  });
});
