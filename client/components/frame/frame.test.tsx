// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chunkReloadGuardKey } from '../../lib/frame/chunk-errors';
import { setFatalCrashLogger } from '../../lib/frame/crash-log';
import { ThemeProvider, useTheme } from '../../lib/theme';
import { ErrorBoundary } from './ErrorBoundary';
import { GlobalErrorListener } from './GlobalErrorListener';

let crashes: unknown[];
let removeLogger: () => void;

beforeEach(() => {
  localStorage.clear();
  crashes = [];
  removeLogger = setFatalCrashLogger((error) => crashes.push(error));
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  removeLogger();
  vi.restoreAllMocks();
  document.documentElement.className = '';
});

function fireError(error: unknown, message = error instanceof Error ? error.message : '') {
  window.dispatchEvent(new ErrorEvent('error', { error, message }));
}

function fireRejection(reason: unknown) {
  const event = new Event('unhandledrejection') as Event & { reason: unknown };
  Object.defineProperty(event, 'reason', { value: reason });
  window.dispatchEvent(event);
}

describe('GlobalErrorListener', () => {
  it('never logs a ResizeObserver loop, and logs a rejection with a text reason with that text', () => {
    render(<GlobalErrorListener reload={() => undefined} />);
    fireError(new Error('ResizeObserver loop completed with undelivered notifications.'));
    fireError(null, 'resizeobserver loop limit exceeded');
    fireRejection('Sync push failed');
    const boom = new Error('boom');
    fireError(boom);
    fireError(null, 'Script error.');
    expect(crashes).toEqual(['Sync push failed', boom, 'Script error.']);
  });

  it('reloads once for a missing chunk, then logs it as a crash', () => {
    const reload = vi.fn();
    render(<GlobalErrorListener reload={reload} />);
    const chunk = new TypeError('Failed to fetch dynamically imported module: /assets/Dashboard-x1.js');
    fireRejection(chunk);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(chunkReloadGuardKey())).not.toBeNull();
    expect(crashes).toEqual([]);

    fireRejection(chunk);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(crashes).toEqual([chunk]);
  });
});

function Thrower({ error }: { error: Error }): never {
  throw error;
}

describe('ErrorBoundary', () => {
  it('shows the error screen, and "Reset App Data" then "Keep my data" changes nothing', () => {
    localStorage.setItem('tavim_recent_users', '[{"id":"u1"}]');
    const reload = vi.fn();
    render(
      <ErrorBoundary reload={reload}>
        <Thrower error={new Error('Cannot read properties of undefined (reading "price")')} />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'Something Went Wrong' })).toBeTruthy();
    expect(screen.getByText('The application encountered an unexpected interface crash:')).toBeTruthy();
    expect(screen.getByText('Cannot read properties of undefined (reading "price")')).toBeTruthy();
    expect(crashes).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    const warning = screen.getByRole('alert');
    expect(warning.textContent).toContain(
      'This deletes all data stored on this device, including any sales, stock changes and counts that have not yet synced to the cloud.',
    );
    expect(warning.querySelector('strong')?.textContent).toBe('deletes all data stored on this device');
    expect(screen.getByRole('button', { name: 'Delete local data and reset' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Keep my data' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(localStorage.getItem('tavim_recent_users')).toBe('[{"id":"u1"}]');
    expect(reload).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Reload Application' }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('reloads at once for a chunk error that may still reload, and shows the screen once the guard is used', () => {
    const reload = vi.fn();
    const chunk = new Error('Loading chunk settings-page failed.');
    const first = render(
      <ErrorBoundary reload={reload}>
        <Thrower error={chunk} />
      </ErrorBoundary>,
    );
    expect(reload).toHaveBeenCalledTimes(1);
    first.unmount();

    render(
      <ErrorBoundary reload={reload}>
        <Thrower error={chunk} />
      </ErrorBoundary>,
    );
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Loading chunk settings-page failed.')).toBeTruthy();
  });
});

function ThemeReadout() {
  const { theme, setTheme } = useTheme();
  return (
    <button type="button" onClick={() => setTheme(theme === 'dark' ? 'system' : 'dark')}>
      {theme}
    </button>
  );
}

describe('ThemeProvider', () => {
  beforeEach(() => {
    window.matchMedia = ((query: string) => ({ matches: query.includes('dark'), media: query }) as MediaQueryList) as typeof window.matchMedia;
  });

  it('starts from the stored theme or the default, stores changes and sets the root class', () => {
    render(
      <ThemeProvider defaultTheme="light" storageKey="tavimor-ui-theme">
        <ThemeReadout />
      </ThemeProvider>,
    );
    const button = screen.getByRole('button');
    expect(button.textContent).toBe('light');
    expect(document.documentElement.className).toBe('light');

    fireEvent.click(button);
    expect(button.textContent).toBe('dark');
    expect(localStorage.getItem('tavimor-ui-theme')).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);

    // "system" follows the operating system's preference, here dark.
    fireEvent.click(button);
    expect(localStorage.getItem('tavimor-ui-theme')).toBe('system');
    expect(document.documentElement.className).toBe('dark');
    cleanup();

    localStorage.setItem('tavimor-ui-theme', 'nonsense');
    render(
      <ThemeProvider defaultTheme="dark">
        <ThemeReadout />
      </ThemeProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe('dark');
  });

  it('throws outside the provider', () => {
    expect(() => render(<ThemeReadout />)).toThrow('useTheme must be used within a ThemeProvider');
  });
});
