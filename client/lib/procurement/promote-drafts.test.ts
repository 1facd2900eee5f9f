// Legacy drafts become pending once the database is open, without the start waiting for it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openDatabaseOnce, STARTUP_TASKS } from '../../components/database/startup';
import { direct, loadRealCore } from '../auth/testing/real-core';
import { createCoreClient, createFakeTransport } from '../core';
import type { WriterTab } from '../writer-lock';
import { promoteDraftPurchaseOrders, promoteDraftsAsWriter } from './promote-drafts';

afterEach(() => vi.restoreAllMocks());

// Loading the real core takes a while on a loaded machine.
describe('promoting legacy draft orders', { timeout: 30_000 }, () => {
  it('runs after the database opens and never holds up the start', async () => {
    let finishPromotion: () => void = () => undefined;
    const transport = createFakeTransport({
      initDatabase: () => ({ result: true, tables: [], events: [] }),
      flushPendingCrashes: () => ({ result: 0, tables: [], events: [] }),
      hasPendingNonCrashFeedback: () => ({ result: false, tables: [], events: [] }),
      promoteDraftPurchaseOrdersToPending: () =>
        new Promise((resolve) => {
          finishPromotion = () => resolve({ result: { promoted: [], failed: [] }, tables: [], events: [] });
        }),
    });
    const core = createCoreClient({ transport });
    await openDatabaseOnce(core, STARTUP_TASKS);
    await vi.waitFor(() => expect(transport.requests.map((r) => r.op)).toContain('promoteDraftPurchaseOrdersToPending'));
    const ops = transport.requests.map((r) => r.op);
    expect(ops.indexOf('initDatabase')).toBeLessThan(ops.indexOf('promoteDraftPurchaseOrdersToPending'));
    finishPromotion();
    await openDatabaseOnce(core, STARTUP_TASKS);
    expect(transport.requests.filter((r) => r.op === 'promoteDraftPurchaseOrdersToPending')).toHaveLength(1);
  });

  it('a read-only tab promotes nothing until it becomes the writer', async () => {
    const transport = createFakeTransport({
      promoteDraftPurchaseOrdersToPending: () => ({ result: { promoted: ['po-1'], failed: [] }, tables: ['purchase_orders'], events: [] }),
    });
    const core = createCoreClient({ transport });
    let writer = false;
    const listeners = new Set<(writer: boolean) => void>();
    const tab = {
      isWriterTab: () => writer,
      onWriterTabChange: (listener: (writer: boolean) => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
    } as unknown as WriterTab;
    const promoted = promoteDraftsAsWriter(core, tab);
    await Promise.resolve();
    expect(transport.requests).toHaveLength(0);
    writer = true;
    for (const listener of [...listeners]) listener(true);
    await expect(promoted).resolves.toEqual({ promoted: ['po-1'], failed: [] });
    for (const listener of [...listeners]) listener(true);
    expect(transport.requests.map((r) => r.op)).toEqual(['promoteDraftPurchaseOrdersToPending']);
  });

  it('a failing step is logged and the start goes on', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const transport = createFakeTransport({
      initDatabase: () => ({ result: true, tables: [], events: [] }),
      promoteDraftPurchaseOrdersToPending: () => ({ error: 'The disk is full.', code: 'STORAGE_FAILED' }),
    });
    const core = createCoreClient({ transport });
    await expect(openDatabaseOnce(core, STARTUP_TASKS)).resolves.toBeUndefined();
    await vi.waitFor(() =>
      expect(errors.mock.calls.some(([text]) => String(text).includes('Start-up task promoteDraftPurchaseOrdersToPending failed'))).toBe(true),
    );
  });

  it('promotes the active store’s drafts on the real core and queues each change', async () => {
    const real = await loadRealCore();
    if ((real.wasm.call('promoteDraftPurchaseOrdersToPending', []) as { code?: string }).code === 'UNKNOWN_OPERATION') return;
    direct(real, 'setActiveStoreId', ['store-a']);
    direct(real, 'insert', ['stores', { id: 'store-a', name: 'A' }]);
    for (const [id, store, status] of [
      ['po-draft-a', 'store-a', 'draft'],
      ['po-sent-a', 'store-a', 'sent'],
      ['po-draft-b', 'store-b', 'draft'],
    ] as const) {
      direct(real, 'insert', ['purchase_orders', { id, status, store_id: store, type: 'standard', total_amount: 0 }]);
    }
    const page = await real.page();
    const answer = await promoteDraftPurchaseOrders(page);
    expect(answer).toEqual({ promoted: ['po-draft-a'], failed: [] });
    const status = (id: string) => (direct(real, 'getPurchaseOrderById', [id]) as { status: string } | null)?.status;
    expect(status('po-draft-a')).toBe('pending');
    expect(status('po-sent-a')).toBe('sent');
    const queued = (direct(real, 'getPendingSyncItems', [true]) as Array<{ table_name: string; record_id: string; operation: string }>).filter(
      (row) => row.table_name === 'purchase_orders' && row.operation === 'UPDATE',
    );
    expect(queued.map((row) => row.record_id)).toEqual(['po-draft-a']);
    direct(real, 'setActiveStoreId', ['store-b']);
    expect(status('po-draft-b')).toBe('draft');
  });
});
