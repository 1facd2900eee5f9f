// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreProvider, createCoreClient, createFakeTransport, type CoreClient } from '../../lib/core';
import { APP_EVENTS, emitAppEvent } from '../../lib/events/app-events';
import type { ReadOnlyReason, TakeoverOutcome, WriterTab } from '../../lib/writer-lock';
import { AppToaster } from '../frame/AppToaster';
import { useDatabase } from './database-context';
import { DatabaseErrorScreen, RESET_DIALOG } from './DatabaseErrorScreen';
import { DatabaseProvider } from './DatabaseProvider';
import { DB_MESSAGES, createRateLimiter } from './messages';

/** A writer lock whose answers the test gives, as the browser's lock and channel would. */
function scriptedWriter(initial: { writer: boolean; reason: ReadOnlyReason }) {
  let writer = initial.writer;
  let reason = initial.reason;
  const roleListeners = new Set<(writer: boolean) => void>();
  const failureListeners = new Set<() => void>();
  const handoffs: Array<(outcome: TakeoverOutcome) => void> = [];
  const takeovers: Array<(took: boolean) => void> = [];
  const tab: WriterTab = {
    isWriterTab: () => writer,
    readOnlyReason: () => reason,
    onWriterTabChange(listener) {
      roleListeners.add(listener);
      return () => roleListeners.delete(listener);
    },
    onPromotionFailed(listener) {
      failureListeners.add(listener);
      return () => failureListeners.delete(listener);
    },
    requestWriterHandoff: () => new Promise((resolve) => handoffs.push(resolve)),
    forceWriterTakeover: () => new Promise((resolve) => takeovers.push(resolve)),
  };
  return {
    tab,
    handoffs,
    takeovers,
    promote() {
      writer = true;
      reason = null;
      for (const listener of roleListeners) listener(true);
    },
    failPromotion() {
      reason = 'promotion-failed';
      for (const listener of failureListeners) listener();
    },
  };
}

function fakeCore(options: { writer?: WriterTab; initError?: string; discard?: () => Promise<void> } = {}): CoreClient {
  const core = createCoreClient({
    transport: createFakeTransport({
      initDatabase: () =>
        options.initError ? { error: options.initError, code: 'DB_OPEN_FAILED' } : { result: true, tables: [], events: [] },
    }),
  });
  return Object.assign(core, options.writer ? { writer: options.writer } : {}, options.discard ? { discardLocalDatabaseBlob: options.discard } : {});
}

function StateReadout() {
  const state = useDatabase();
  return <pre data-testid="db-state">{JSON.stringify({ ...state, error: state.error?.message ?? null })}</pre>;
}

const readState = () => JSON.parse(screen.getByTestId('db-state').textContent ?? '{}') as Record<string, unknown>;

function renderProvider(core: CoreClient) {
  return render(
    <CoreProvider client={core}>
      <DatabaseProvider>
        <StateReadout />
        <AppToaster />
      </DatabaseProvider>
    </CoreProvider>,
  );
}

const toastTexts = () => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent ?? '');

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  // Toasts live in one page-wide list; each test starts without the last one's.
  toast.dismiss();
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (globalThis as { __OSTRA_INTERNALS__?: unknown }).__OSTRA_INTERNALS__;
});

describe('DatabaseProvider', () => {
  it('opens the database once and reports ready, online and a writing tab', async () => {
    const core = fakeCore();
    const call = vi.spyOn(core, 'call');
    renderProvider(core);
    await waitFor(() => expect(readState().isReady).toBe(true));
    expect(readState()).toEqual({ isReady: true, isOffline: false, isOstraApp: false, isReadOnlyTab: false, error: null });
    expect(call.mock.calls.filter(([op]) => op === 'initDatabase')).toHaveLength(1);
    expect(document.getElementById('read-only-banner')).toBeNull();

    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(readState().isOffline).toBe(true);
  });

  it('walks a read-only tab through hand-over, forced takeover and promotion', async () => {
    const lock = scriptedWriter({ writer: false, reason: 'waiting' });
    renderProvider(fakeCore({ writer: lock.tab }));
    await waitFor(() => expect(document.getElementById('read-only-banner')).not.toBeNull());
    expect(readState().isReadOnlyTab).toBe(true);
    expect(document.getElementById('read-only-banner')?.textContent).toContain(DB_MESSAGES.banner);

    fireEvent.click(screen.getByRole('button', { name: 'Use this window instead' }));
    const asking = screen.getByRole('button', { name: 'Asking other window…' }) as HTMLButtonElement;
    expect(asking.disabled).toBe(true);
    await act(async () => lock.handoffs[0]!('timeout'));

    fireEvent.click(await screen.findByRole('button', { name: 'Couldn’t reach it — force takeover' }));
    expect((screen.getByRole('button', { name: 'Taking over…' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => lock.takeovers[0]!(false));
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.takeoverFailed));
    expect(screen.getByRole('button', { name: 'Couldn’t reach it — force takeover' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Couldn’t reach it — force takeover' }));
    await act(async () => {
      lock.promote();
      lock.takeovers[1]!(true);
    });
    await waitFor(() => expect(document.getElementById('read-only-banner')).toBeNull());
    expect(readState().isReadOnlyTab).toBe(false);
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.becameWriter));
  });

  it('says nothing when the writer lock is first granted at start-up', async () => {
    const lock = scriptedWriter({ writer: false, reason: 'waiting' });
    renderProvider(fakeCore({ writer: lock.tab }));
    act(() => lock.promote());
    await waitFor(() => expect(readState().isReady).toBe(true));
    expect(document.getElementById('read-only-banner')).toBeNull();
    act(() => void emitAppEvent(APP_EVENTS.dbSaveFailed));
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.saveFailed));
    expect(toastTexts()).not.toContain(DB_MESSAGES.becameWriter);
  });

  it('offers the forced takeover when a promotion is refused', async () => {
    const lock = scriptedWriter({ writer: false, reason: 'waiting' });
    renderProvider(fakeCore({ writer: lock.tab }));
    await screen.findByRole('button', { name: 'Use this window instead' });
    act(() => lock.failPromotion());
    expect(screen.getByRole('button', { name: 'Couldn’t reach it — force takeover' })).toBeTruthy();
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.promotionFailed));
  });

  it.each([
    ['no-locks', DB_MESSAGES.bannerNoLocks],
    ['lock-failed', DB_MESSAGES.bannerLockFailed],
  ] as const)('says plainly that a tab without coordination (%s) is read-only, with no action', async (reason, text) => {
    const lock = scriptedWriter({ writer: false, reason });
    renderProvider(fakeCore({ writer: lock.tab }));
    await waitFor(() => expect(document.getElementById('read-only-banner')?.textContent).toBe(text));
    expect(document.querySelector('#read-only-banner button')).toBeNull();
  });

  it('never shows the banner in the desktop host', async () => {
    (globalThis as { __OSTRA_INTERNALS__?: unknown }).__OSTRA_INTERNALS__ = { invoke: async () => null };
    const lock = scriptedWriter({ writer: false, reason: 'waiting' });
    renderProvider(fakeCore({ writer: lock.tab }));
    await waitFor(() => expect(readState().isReady).toBe(true));
    expect(readState()).toMatchObject({ isOstraApp: true, isReadOnlyTab: false });
    expect(document.getElementById('read-only-banner')).toBeNull();
  });

  it('shows one read-only toast for a burst of refused writes, and the save-failure toast', async () => {
    renderProvider(fakeCore());
    await waitFor(() => expect(readState().isReady).toBe(true));
    act(() => {
      for (let i = 0; i < 10; i++) emitAppEvent(APP_EVENTS.dbReadOnlyWriteBlocked, { table: 'sales' });
      emitAppEvent(APP_EVENTS.dbSaveFailed);
    });
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.saveFailed));
    expect(toastTexts().filter((t) => t === DB_MESSAGES.readOnlyWriteBlocked)).toHaveLength(1);
  });

  it('replaces the client with the error screen when the database cannot open', async () => {
    renderProvider(fakeCore({ initError: 'file is not a database' }));
    expect(await screen.findByRole('heading', { name: 'Database Error' })).toBeTruthy();
    expect(screen.getByText('Tavimor encountered a critical error while setting up your local database:')).toBeTruthy();
    expect(screen.getByText('file is not a database')).toBeTruthy();
    expect(screen.queryByTestId('db-state')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[DB] Failed to initialize database:', expect.anything());
  });
});

describe('the database error screen', () => {
  function renderScreen(core: CoreClient, reload: () => void) {
    return render(
      <CoreProvider client={core}>
        <DatabaseErrorScreen error={new Error('disk I/O error')} reload={reload} />
      </CoreProvider>,
    );
  }

  it('changes nothing and says so when the local database cannot be discarded', async () => {
    localStorage.setItem('tavim_recent_users', '[]');
    const reload = vi.fn();
    renderScreen(fakeCore(), reload);
    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    expect(screen.getByRole('heading', { name: RESET_DIALOG.title })).toBeTruthy();
    expect(screen.getByText(RESET_DIALOG.description)).toBeTruthy();

    fireEvent.click(screen.getAllByRole('button', { name: 'Reset App Data' }).at(-1)!);
    await waitFor(() => expect(toastTexts()).toContain(DB_MESSAGES.discardFailed));
    expect(console.error).toHaveBeenCalledWith('[DB] Failed to discard the local database during reset', expect.anything());
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    expect(localStorage.getItem('tavim_recent_users')).toBe('[]');
    expect(reload).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Retry Connection' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('on the desktop, where the database is a file, clears local storage and reloads', async () => {
    localStorage.setItem('tavim_recent_users', '[]');
    const reload = vi.fn();
    const desktop = createCoreClient({ transport: { kind: 'desktop', send: async () => ({ result: true, tables: [], events: [] }) } });
    renderScreen(desktop, reload);
    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset App Data' }).at(-1)!);
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(localStorage.length).toBe(0);
  });

  it('clears local storage and reloads once the database is discarded', async () => {
    localStorage.setItem('tavim_recent_users', '[]');
    const reload = vi.fn();
    const discard = vi.fn(async () => undefined);
    renderScreen(fakeCore({ discard }), reload);
    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset App Data' }).at(-1)!);
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(discard).toHaveBeenCalledTimes(1);
    expect(localStorage.length).toBe(0);
  });
});

describe('the read-only toast gate', () => {
  it('opens at most once per ten seconds', () => {
    let now = 1_000;
    const gate = createRateLimiter(10_000, () => now);
    const opened = [];
    for (let i = 0; i < 10; i++) {
      opened.push(gate());
      now += 900;
    }
    expect(opened.filter(Boolean)).toHaveLength(1);
    now = 11_000;
    expect(gate()).toBe(true);
    expect(gate()).toBe(false);
  });
});
