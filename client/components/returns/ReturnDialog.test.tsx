// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import type { CoreAnswer } from '../../lib/core/types';
import { createQueryClient } from '../../lib/query';
import { ReturnDialog } from './ReturnDialog';

const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const sale = { id: 'abcdef12-0000', total_amount: 500, payment_details: null };
const answer = (result: unknown, tables: string[] = []): CoreAnswer => ({ result, tables, events: [] });

function mount(processReturn: () => CoreAnswer | Promise<CoreAnswer>) {
  const transport = createFakeTransport({
    getTransactionDetails: () =>
      answer({
        items: [{ id: 'l1', product_id: 'p1', product_name: 'Paracetamol', quantity: 5, returned_quantity: 1, unit_price: 100, stock_batch_id: 'b1' }],
        services: [],
        returnsData: [],
        stockReconciliation: {},
      }),
    previewReturn: () => answer({ refund: 200, fullyReturned: false, commissionOwedBack: 0 }),
    getSaleById: () => answer(sale),
    processReturn,
  });
  const onSuccess = vi.fn();
  render(
    <CoreProvider client={createCoreClient({ transport })}>
      <QueryClientProvider client={createQueryClient()}>
        <ReturnDialog sale={sale} open onOpenChange={() => undefined} onSuccess={onSuccess} currency="NGN" />
      </QueryClientProvider>
    </CoreProvider>,
  );
  return { transport, onSuccess };
}

describe('the return dialog', { timeout: 30_000 }, () => {
  afterEach(() => {
    cleanup();
    vi.clearAllMocks();
  });

  it('asks for a pick first, keeps the selection when the core refuses, and sends one return per confirmation', async () => {
    let attempts = 0;
    const { transport, onSuccess } = mount(() => {
      attempts += 1;
      return attempts === 1
        ? { error: 'Paracetamol has only 4 units left to return.', code: 'RETURN_EXCEEDS_REMAINING' }
        : answer({ returnId: 'r1', totalRefunded: 200, paymentStatus: 'partially_refunded', fullyReturned: false }, ['returns']);
    });
    await screen.findByText('1 already returned');
    fireEvent.click(screen.getByTestId('confirm-return'));
    expect(toast.error).toHaveBeenCalledWith('Please select at least one item or service to return');
    expect(transport.requests.some((r) => r.op === 'getSaleById')).toBe(false);

    fireEvent.click(screen.getByLabelText(/return paracetamol/i));
    fireEvent.change(screen.getByTestId('return-quantity'), { target: { value: '2' } });
    await screen.findByText('2 restock • 0 discard (loss)');
    fireEvent.click(screen.getByTestId('confirm-return'));
    const yes = await screen.findByRole('button', { name: 'Yes, Process Return' });
    fireEvent.click(yes);
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Failed to process return', { description: 'Paracetamol has only 4 units left to return.' }));
    // the selection stays for another try
    expect((screen.getByLabelText(/return paracetamol/i) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByTestId('return-quantity') as HTMLInputElement).value).toBe('2');

    fireEvent.click(screen.getByTestId('confirm-return'));
    const again = await screen.findByRole('button', { name: 'Yes, Process Return' });
    fireEvent.click(again);
    fireEvent.click(again);
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(toast.success.mock.calls[0]?.[0]).toMatch(/^Return processed\. Refund amount: /);
    const sent = transport.requests.filter((r) => r.op === 'processReturn');
    expect(sent).toHaveLength(2);
    expect(sent[1]!.args).toEqual([sale.id, { items: [{ saleItemId: 'l1', returnQuantity: 2, discardQuantity: 0, discardReason: null }], services: [], reason: '' }]);
  });
});
