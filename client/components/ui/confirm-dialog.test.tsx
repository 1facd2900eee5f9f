// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './confirm-dialog';

afterEach(cleanup);

const isDisabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;

function Harness({ onConfirm, requirePin = false }: { onConfirm: (pin?: string) => unknown; requirePin?: boolean }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span data-testid="state">{open ? 'open' : 'closed'}</span>
      <ConfirmDialog
        open={open}
        onOpenChange={setOpen}
        title="Void this sale?"
        description="The stock goes back to its batches."
        confirmLabel="Void sale"
        requirePin={requirePin}
        onConfirm={onConfirm}
      />
    </>
  );
}

function deferred() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('ConfirmDialog', () => {
  it('disables both buttons and cannot be closed while the action runs, then stays open with them enabled when it fails', async () => {
    const run = deferred();
    render(<Harness onConfirm={() => run.promise} />);
    const confirm = screen.getByRole('button', { name: 'Void sale' });
    const cancel = screen.getByRole('button', { name: 'Cancel' });

    fireEvent.click(confirm);
    await waitFor(() => expect(isDisabled(confirm)).toBe(true));
    expect(isDisabled(cancel)).toBe(true);
    expect(screen.getByRole('status', { name: 'Loading' })).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    expect(screen.getByTestId('state').textContent).toBe('open');

    await act(async () => run.reject(new Error('Printer offline')));
    await waitFor(() => expect(isDisabled(confirm)).toBe(false));
    expect(isDisabled(cancel)).toBe(false);
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    expect(screen.getByTestId('state').textContent).toBe('open');
  });

  it('closes when the action succeeds', async () => {
    const action = vi.fn(async () => undefined);
    render(<Harness onConfirm={action} />);
    fireEvent.click(screen.getByRole('button', { name: 'Void sale' }));
    await waitFor(() => expect(screen.getByTestId('state').textContent).toBe('closed'));
    expect(action).toHaveBeenCalledWith(undefined);
  });

  it('asks for a PIN, keeps the button disabled until one is typed, hands it over and clears it', async () => {
    const action = vi.fn(async () => undefined);
    const { rerender } = render(<Harness onConfirm={action} requirePin />);
    expect(screen.getByText('Enter PIN to Confirm')).toBeTruthy();
    const confirm = screen.getByRole('button', { name: 'Void sale' });
    expect(isDisabled(confirm)).toBe(true);

    const digits = [1, 2, 3, 4].map((n) => screen.getByLabelText(`PIN digit ${n}`) as HTMLInputElement);
    fireEvent.change(digits[0]!, { target: { value: '4' } });
    expect(isDisabled(confirm)).toBe(false);
    fireEvent.change(digits[1]!, { target: { value: '7' } });
    fireEvent.change(digits[2]!, { target: { value: 'x' } });
    fireEvent.change(digits[2]!, { target: { value: '0' } });
    fireEvent.change(digits[3]!, { target: { value: '9' } });
    fireEvent.click(confirm);
    await waitFor(() => expect(action).toHaveBeenCalledWith('4709'));
    await waitFor(() => expect(screen.getByTestId('state').textContent).toBe('closed'));

    rerender(<Harness onConfirm={action} requirePin key="again" />);
    expect((screen.getByLabelText('PIN digit 1') as HTMLInputElement).value).toBe('');
  });

  it('spreads a pasted PIN over the boxes', () => {
    render(<Harness onConfirm={() => undefined} requirePin />);
    fireEvent.paste(screen.getByLabelText('PIN digit 1'), { clipboardData: { getData: () => '12-34' } });
    expect([1, 2, 3, 4].map((n) => (screen.getByLabelText(`PIN digit ${n}`) as HTMLInputElement).value).join('')).toBe('1234');
  });
});
