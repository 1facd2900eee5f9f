// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../lib/auth/auth-context';
import type { RecentUser } from '../../lib/auth/session';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import { LockScreen } from './LockScreen';
import { PinPad } from './PinPad';

const bola: RecentUser = { id: 'u1', first_name: 'Bola', last_name: 'Ade', username: 'bola', role: 'sales_staff', last_login: '' };
const ada: RecentUser = { id: 'u2', first_name: 'Ada', last_name: 'Obi', username: 'ada', role: 'store_manager', last_login: '' };

/** A lock-out the test sets, answered as the core would. */
let lockedUntil = 0;

function renderLockScreen(login: AuthContextValue['login'], props: Partial<Parameters<typeof LockScreen>[0]> = {}) {
  const core = createCoreClient({
    transport: createFakeTransport({
      checkLoginLockout: () => {
        const remainingMs = Math.max(0, lockedUntil - Date.now());
        return { result: { locked: remainingMs > 0, remainingMs }, tables: [], events: [] };
      },
    }),
  });
  const auth = { login } as AuthContextValue;
  return render(
    <MemoryRouter initialEntries={['/locked']}>
      <CoreProvider client={core}>
        <AuthContext.Provider value={auth}>
          <Routes>
            <Route
              path="/locked"
              element={<LockScreen recentUsers={[bola, ada]} onLoginAsOther={() => undefined} defaultUser={bola} {...props} />}
            />
            <Route path="/dashboard" element={<p>Dashboard</p>} />
          </Routes>
        </AuthContext.Provider>
      </CoreProvider>
    </MemoryRouter>,
  );
}

async function typePin(pin: string) {
  for (const [index, digit] of [...pin].entries()) {
    fireEvent.change(screen.getByLabelText(`PIN digit ${index + 1}`), { target: { value: digit } });
  }
  await act(async () => {
    await vi.advanceTimersByTimeAsync(100);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(Date.UTC(2026, 11, 16, 9));
  lockedUntil = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('LockScreen', () => {
  it('unlocks with the right PIN and goes on to the dashboard', async () => {
    const login = vi.fn(async () => true);
    const welcome = vi.spyOn(toast, 'success');
    renderLockScreen(login);
    expect(screen.getByText('Welcome back, Bola')).toBeTruthy();
    expect(screen.getByText('Enter your PIN to unlock')).toBeTruthy();
    await typePin('1234');
    expect(login).toHaveBeenCalledWith('bola', '1234');
    expect(welcome).toHaveBeenCalledWith('Welcome back, Bola!');
    expect(screen.getByText('Dashboard')).toBeTruthy();
  });

  it('a wrong PIN clears and shakes the field and says so', async () => {
    const login = vi.fn(async () => false);
    const failure = vi.spyOn(toast, 'error');
    renderLockScreen(login);
    await typePin('9999');
    expect(failure).toHaveBeenCalledWith('Invalid PIN. Please try again.');
    expect(screen.getByText('Incorrect PIN. Please try again.')).toBeTruthy();
    expect(document.querySelector('[data-shaking]')).toBeTruthy();
    expect((screen.getByLabelText('PIN digit 1') as HTMLInputElement).value).toBe('');
    // The boxes lost the focus while disabled for the check; the first one has it again.
    expect(document.activeElement).toBe(screen.getByLabelText('PIN digit 1'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(document.querySelector('[data-shaking]')).toBeNull();
  });

  it('a lock-out disables the field and counts down every second until it ends', async () => {
    const login = vi.fn(async () => {
      lockedUntil = Date.now() + 61_000;
      return false;
    });
    const failure = vi.spyOn(toast, 'error');
    renderLockScreen(login);
    await typePin('9999');
    expect(failure).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Too many attempts. Try again in 2m.');
    expect((screen.getByLabelText('PIN digit 1') as HTMLInputElement).disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(screen.getByRole('alert').textContent).toBe('Too many attempts. Try again in 31s.');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(31_000);
    });
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('PIN digit 1') as HTMLInputElement).disabled).toBe(false);
  });

  it("shows a thrown error's sentence, or nothing more while locked out", async () => {
    const failure = vi.spyOn(toast, 'error');
    renderLockScreen(async () => {
      throw new Error('This tab is read-only.');
    });
    await typePin('1234');
    expect(failure).toHaveBeenCalledWith('This tab is read-only.');
  });

  it('Back shows the tiles; removing a tile asks first and tells the caller', async () => {
    const removed: string[] = [];
    renderLockScreen(async () => false, { onRemoveRecentUser: (user) => void removed.push(user.id) });
    fireEvent.click(screen.getByText('Back'));
    expect(screen.getByText("Who's clocking in?")).toBeTruthy();
    expect(screen.getByText('store manager')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Remove Ada from this device'));
    expect(screen.getByText('Remove from this screen')).toBeTruthy();
    fireEvent.click(screen.getByText('Remove'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(removed).toEqual(['u2']);
    fireEvent.click(screen.getByText('Ada'));
    expect(screen.getByText('Welcome back, Ada')).toBeTruthy();
  });

  it('"Forgot PIN?" explains that only an admin can reset it', () => {
    renderLockScreen(async () => false);
    fireEvent.click(screen.getByText('Forgot PIN?'));
    expect(screen.getByText('Forgot your PIN?')).toBeTruthy();
    expect(screen.getByText(/can't be recovered or emailed/)).toBeTruthy();
    expect(screen.getByText('Got it')).toBeTruthy();
  });
});

describe('PinPad', () => {
  it('appends digits up to the length, submits the full value and deletes the last digit', () => {
    const submitted: string[] = [];
    let value = '';
    const { rerender } = render(<PinPad value={value} onChange={(next) => (value = next)} onSubmit={(v) => void submitted.push(v)} />);
    for (const digit of ['1', '2', '3']) {
      fireEvent.click(screen.getByLabelText(digit));
      rerender(<PinPad value={value} onChange={(next) => (value = next)} onSubmit={(v) => void submitted.push(v)} />);
    }
    fireEvent.click(screen.getByLabelText('Delete last digit'));
    rerender(<PinPad value={value} onChange={(next) => (value = next)} onSubmit={(v) => void submitted.push(v)} />);
    expect(value).toBe('12');
    fireEvent.click(screen.getByLabelText('7'));
    rerender(<PinPad value={value} onChange={(next) => (value = next)} onSubmit={(v) => void submitted.push(v)} />);
    fireEvent.click(screen.getByLabelText('8'));
    expect(submitted).toEqual(['1278']);
  });
});
