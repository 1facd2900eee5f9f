// @vitest-environment jsdom
// The sign-in page's own behaviour: which tab and step a query opens, Back, when "Authorize
// Entry" is enabled, the code mode after 400 ms, and the cloud-link dialog's code check.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CloudLinkDialog } from '../../components/cloud-link';
import { AuthContext, type AuthContextValue } from '../../lib/auth/auth-context';
import { CoreProvider, createCoreClient, createFakeTransport } from '../../lib/core';
import { canAuthorize } from './LoginForm';
import { LoginPage } from './LoginPage';

let activeUsers = 0;
let knownIdentifiers: string[] = [];

function answer(result: unknown) {
  return { result, tables: [], events: [] };
}

function core() {
  return createCoreClient({
    transport: createFakeTransport({
      getActiveUserCount: () => answer(activeUsers),
      getUsersByUsernameOrEmail: ([identifier]) => answer(knownIdentifiers.includes(String(identifier)) ? [{ id: 'u1' }] : []),
      hasCountedStockAuditDraft: () => answer(false),
    }),
  });
}

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

const auth = (overrides: Partial<AuthContextValue> = {}) =>
  ({ user: null, login: vi.fn(async () => false), logout: vi.fn(async () => undefined), isInspecting: false, ...overrides }) as unknown as AuthContextValue;

async function renderAt(entry: string, value = auth()) {
  render(
    <MemoryRouter initialEntries={[entry]}>
      <CoreProvider client={core()}>
        <AuthContext.Provider value={value}>
          <Routes>
            <Route path="/login" element={<LoginPage />} />
            <Route path="*" element={<p>elsewhere</p>} />
          </Routes>
          <Where />
        </AuthContext.Provider>
      </CoreProvider>
    </MemoryRouter>,
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

const where = () => screen.getByTestId('where').textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  activeUsers = 0;
  knownIdentifiers = [];
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the sign-in page', () => {
  it.each([
    ['/login', 0, 'No Local Accounts Found'],
    ['/login', 1, 'Enter your details below to continue'],
    ['/login?tab=setup', 0, 'How would you like to get started?'],
    ['/login?tab=setup&step=nonsense', 0, 'How would you like to get started?'],
    ['/login?tab=setup&step=register', 0, 'Create Your Business'],
    ['/login?tab=setup&step=cloud', 0, 'Login with your Tavimor Cloud ID'],
    ['/login?tab=setup&step=backup', 0, 'Restore from a previous backup file'],
    ['/login?tab=setup&step=syncing', 0, 'Bringing your Tavimor cloud environment to this device'],
    ['/login?tab=setup&step=select-store', 0, 'Choose which store layout/data to initialize on this device'],
    // A device with users shows the login tab, except for the roads a set-up is already on.
    ['/login?tab=setup', 1, 'Enter your details below to continue'],
    ['/login?tab=setup&step=backup', 1, 'Restore from a previous backup file'],
    ['/login?tab=setup&step=cloud', 1, 'Login with your Tavimor Cloud ID'],
    ['/login?tab=setup&step=register', 1, 'Create Your Business'],
    ['/login?tab=other&step=cloud', 0, 'No Local Accounts Found'],
  ])('%s with %i active users shows "%s"', async (entry, users, text) => {
    activeUsers = users;
    await renderAt(entry);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([
    ['/login?tab=setup', '/login'],
    ['/login?tab=setup&step=register', '/login?tab=setup'],
    ['/login?tab=setup&step=backup', '/login?tab=setup'],
    ['/login?tab=setup&step=select-store', '/login?tab=setup&step=cloud'],
    ['/login', '/'],
  ])('Back from %s goes to %s', async (entry, target) => {
    await renderAt(entry);
    fireEvent.click(screen.getByLabelText('Back'));
    expect(where()).toBe(target);
  });

  it('has no Back while the download runs, and no header in new-credentials mode', async () => {
    await renderAt('/login?tab=setup&step=syncing');
    expect(screen.queryByLabelText('Back')).toBeNull();
    cleanup();
    activeUsers = 1;
    await renderAt('/login?mode=new');
    expect(screen.queryByText('Setup')).toBeNull();
    expect(screen.getByText('Cancel')).toBeTruthy();
  });

  it.each([
    ['', false, false, false],
    ['123', false, false, false],
    ['1234', false, false, true],
    ['1234', false, true, false],
    ['12345', false, false, false],
    ['abc', true, false, false],
    ['abcd', true, false, true],
    ['a long password', true, false, true],
  ])('"Authorize Entry" for "%s" (code mode %s, busy %s): %s', (pin, codeMode, busy, enabled) => {
    expect(canAuthorize(pin, codeMode, busy)).toBe(enabled);
  });

  it('a complete e-mail no local user holds turns the PIN into a password field 400 ms after typing stops', async () => {
    activeUsers = 1;
    knownIdentifiers = ['known@shop.test'];
    await renderAt('/login');
    const identifier = screen.getByLabelText('Username or Email');
    fireEvent.change(identifier, { target: { value: 'New@Shop.Test' } });
    expect((identifier as HTMLInputElement).value).toBe('new@shop.test');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(399);
    });
    expect(screen.queryByLabelText('PIN or Access code')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.getByPlaceholderText('PIN, password, or 12-digit code')).toBeTruthy();
    // A known e-mail, or an incomplete one, keeps the four slots.
    for (const typed of ['known@shop.test', 'new@shop.t']) {
      fireEvent.change(identifier, { target: { value: typed } });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(400);
      });
      expect(screen.queryByLabelText('PIN or Access code')).toBeNull();
      expect(screen.getByLabelText('PIN digit 1')).toBeTruthy();
    }
  });

  it('"Authorize Entry" waits for the fourth digit', async () => {
    activeUsers = 1;
    await renderAt('/login');
    const button = () => screen.getByRole('button', { name: 'Authorize Entry' }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText('Username or Email'), { target: { value: 'ada' } });
    for (const [index, digit] of [...'123'].entries()) fireEvent.change(screen.getByLabelText(`PIN digit ${index + 1}`), { target: { value: digit } });
    expect(button().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('PIN digit 4'), { target: { value: '4' } });
    expect(button().disabled).toBe(false);
  });
});

describe('the cloud-link dialog', () => {
  function renderDialog(value: AuthContextValue) {
    vi.useRealTimers();
    render(
      <MemoryRouter>
        <CoreProvider client={core()}>
          <AuthContext.Provider value={value}>
            <CloudLinkDialog open onOpenChange={() => undefined} />
          </AuthContext.Provider>
        </CoreProvider>
      </MemoryRouter>,
    );
  }

  it.each([
    [' ab cd1234 ', 'ABCD1234'],
    ['abc 123', null],
    ['abc1234', null],
    ['ABCD12345', null],
  ])('the code "%s" sends %s', async (typed, sent) => {
    const linkWithRelinkCode = vi.fn(async () => ({ success: false, message: 'Invalid or expired code.' }));
    renderDialog(auth({ linkWithRelinkCode }));
    fireEvent.click(await screen.findByText('Have a re-link code?'));
    fireEvent.change(screen.getByLabelText('Re-link Code'), { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Re-link Till' }));
    if (sent === null) {
      expect(await screen.findByText('Enter the 8-character code from the owner')).toBeTruthy();
      expect(linkWithRelinkCode).not.toHaveBeenCalled();
    } else {
      await vi.waitFor(() => expect(linkWithRelinkCode).toHaveBeenCalledWith(sent));
    }
  });
});
