// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import { CoreProvider, createCoreClient, createFakeTransport, type CoreClient } from '../../../lib/core';
import { createQueryClient } from '../../../lib/query';
import { installSyncRunner, type SyncResult } from '../../../lib/store';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import { useSyncWidget, type SyncWidgetModel } from './useSyncWidget';

const answer = (result: unknown, tables: string[] = []) => ({ result, tables, events: [] });
const ok: SyncResult = { success: true, pushed: 1, pulled: 0, error: null, refusal: null };

let model: SyncWidgetModel | null = null;
function Probe() {
  model = useSyncWidget();
  return null;
}

interface Setup {
  interval: unknown;
  userFeedback?: boolean;
  result?: () => SyncResult | Promise<SyncResult>;
  enabled?: unknown;
}

function mount({ interval, userFeedback = false, result = () => ok, enabled = 1 }: Setup) {
  const runs: Array<{ manual?: boolean }> = [];
  installSyncRunner({
    sync: async (options = {}) => {
      runs.push(options);
      return result();
    },
    isSyncRunning: () => false,
    checkSyncHealth: async () => undefined,
  });
  const core: CoreClient = createCoreClient({
    transport: createFakeTransport({
      getSyncQueueCount: () => answer(0),
      hasPendingNonCrashFeedback: () => answer(userFeedback),
      write: ([tables]) => answer(null, tables as string[]),
    }),
  });
  const auth = { user: { id: 'u1', store_id: null }, isImpersonating: false, isHydrated: true } as unknown as AuthContextValue;
  const store = { storeProfile: { id: 's1', auto_sync_enabled: enabled, auto_sync_interval: interval }, switchStore: async () => undefined } as unknown as StoreContextValue;
  render(
    <CoreProvider client={core}>
      <QueryClientProvider client={createQueryClient()}>
        <AuthContext.Provider value={auth}>
          <StoreContext.Provider value={store}>
            <Probe />
          </StoreContext.Provider>
        </AuthContext.Provider>
      </QueryClientProvider>
    </CoreProvider>,
  );
  const write = (tables: string[]) => act(async () => void (await core.call('write' as never, [tables] as never)));
  return { runs, write };
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('auth_token', 'token');
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  installSyncRunner(null);
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  Object.defineProperty(navigator, 'onLine', { value: true, configurable: true });
});

describe('automatic sync', () => {
  it('with no interval set, the first run comes after 15 full minutes, not at once', async () => {
    const { runs } = mount({ interval: null });
    await advance(15 * 60_000 - 1);
    expect(runs).toHaveLength(0);
    await advance(1);
    expect(runs).toEqual([{ manual: false }]);
    await advance(15 * 60_000);
    expect(runs).toHaveLength(2);
  });

  it.each([-1, 0.25, 'soon'])('an invalid interval %s reads as 15 minutes, never a near-zero timer', async (interval) => {
    const { runs } = mount({ interval });
    await advance(14 * 60_000);
    expect(runs).toHaveLength(0);
    await advance(60_000);
    expect(runs).toHaveLength(1);
  });

  it('interval 0: a burst of writes gives one run, 2 s after the last of them', async () => {
    const { runs, write } = mount({ interval: 0 });
    await write(['sales', '_sync_queue']);
    await advance(1_000);
    await write(['sale_items', '_sync_queue']);
    await advance(1_500);
    await write(['stock_batches', '_sync_queue']);
    await advance(1_999);
    expect(runs).toHaveLength(0);
    await advance(1);
    expect(runs).toEqual([{ manual: false }]);
    await advance(60_000);
    expect(runs).toHaveLength(1);
  });

  it.each([
    ['an audit-only write', ['audit_logs', '_sync_queue'], false, 0],
    ['a crash row alone', ['feedback', '_sync_queue'], false, 0],
    ["a user's feedback row", ['feedback', '_sync_queue'], true, 1],
  ])('interval 0: %s gives %#', async (_name, tables, userFeedback, expected) => {
    const { runs, write } = mount({ interval: 0, userFeedback });
    await write(tables);
    await advance(5_000);
    expect(runs).toHaveLength(expected);
  });

  it('no automatic sync when the store turned it off or the till is offline at the tick', async () => {
    const off = mount({ interval: 1, enabled: 0 });
    await advance(5 * 60_000);
    expect(off.runs).toHaveLength(0);
    cleanup();
    const { runs } = mount({ interval: 1 });
    Object.defineProperty(navigator, 'onLine', { value: false, configurable: true });
    await act(async () => void window.dispatchEvent(new Event('offline')));
    await advance(3 * 60_000);
    expect(runs).toHaveLength(0);
    expect(model?.state).toBe('offline');
    expect(model?.errorMessage).toBeNull();
  });
});

describe('runs and their outcome', () => {
  it('a 401 failure opens the "Connection Expired" dialog once per failed run', async () => {
    mount({ interval: 15, result: () => ({ success: false, pushed: 0, pulled: 0, error: 'Request failed (401)', refusal: null }) });
    await act(async () => model!.syncNow());
    await advance(0);
    expect(model?.state).toBe('error');
    expect(model?.showAuthModal).toBe(true);
    act(() => model!.setShowAuthModal(false));
    await advance(10_000);
    expect(model?.showAuthModal).toBe(false);
    await act(async () => model!.syncNow());
    await advance(0);
    expect(model?.showAuthModal).toBe(true);
  });

  it('"Sync already in progress" leaves the state as it was', async () => {
    mount({ interval: 15, result: () => ({ success: false, pushed: 0, pulled: 0, error: 'Sync already in progress', refusal: null }) });
    await advance(0);
    const before = model?.state;
    await act(async () => model!.syncNow());
    await advance(0);
    expect(model?.state).toBe(before);
    expect(model?.errorMessage).toBeNull();
  });

  it('a store refusal becomes the error text with its advice', async () => {
    const refusal = { storeId: 's1', accessibleStores: [{ id: 's2', name: 'Ikeja' }], storeDeleted: false, reassignedStore: null };
    mount({
      interval: 15,
      result: () => ({ success: false, pushed: 0, pulled: 0, error: 'This store is no longer available.', refusal }),
    });
    await act(async () => model!.syncNow());
    await advance(0);
    expect(model?.errorMessage).toBe('This store is no longer available. Switch to Ikeja to keep syncing.');
  });

  it('a failed automatic run shows the failure state until a run succeeds, and a click shows why', async () => {
    const failure = 'The cloud did not confirm 2 changes from this till, so the push is not complete. They stay queued and will be sent again automatically.';
    let answer: SyncResult = { success: false, pushed: 0, pulled: 0, error: failure, refusal: null };
    const shown = vi.spyOn(toast, 'error').mockImplementation(() => 0);
    mount({ interval: 1, result: () => answer });
    await advance(60_000);
    expect(model?.state).toBe('error');
    expect(model?.errorMessage).toBe(failure);
    await advance(5 * 60_000 - 60_000);
    expect(model?.state).toBe('error');
    await act(async () => model!.syncNow());
    await advance(0);
    expect(shown).toHaveBeenCalledWith(failure);
    answer = ok;
    await advance(60_000);
    expect(model?.state).toBe('active');
    expect(model?.errorMessage).toBeNull();
  });

  it("another run's recorded failure shows on every widget, also one mounted after it, until a success is recorded", async () => {
    const record = (at: string, success: boolean, error: string | null) =>
      localStorage.setItem('tavim_last_sync_outcome', JSON.stringify({ at, success, pushed: 0, pulled: 0, reason: success ? null : 'other', error }));
    record('2026-12-16T10:00:00.000Z', false, 'Some records could not be synced.');
    mount({ interval: 15 });
    await advance(0);
    expect(model?.state).toBe('error');
    expect(model?.errorMessage).toBe('Some records could not be synced.');
    record('2026-12-16T10:05:00.000Z', true, null);
    await advance(2_000);
    expect(model?.state).toBe('active');
    record('2026-12-16T10:10:00.000Z', false, 'Scripted failure.');
    await advance(2_000);
    expect(model?.state).toBe('error');
    expect(model?.errorMessage).toBe('Scripted failure.');
  });
});
