// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { toast } from 'sonner';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { direct } from '../../../lib/auth/testing/real-core';
import { asDesktopWidth, CUSTOMERS, customerRow, mountOnTill, seededTillCore, toastShown, toastTexts } from '../cart/testing/till-core';
import type { PosCustomer } from '../types';
import { customerMatches, initials } from './customer-search';
import { CustomerPicker } from './CustomerPicker';

const core = await seededTillCore();

function Harness({ onChange, initial = null }: { onChange: (customer: PosCustomer | null) => void; initial?: PosCustomer | null }) {
  const [customer, setCustomer] = useState<PosCustomer | null>(initial);
  return (
    <CustomerPicker
      customer={customer}
      onChange={(next) => {
        setCustomer(next);
        onChange(next);
      }}
    />
  );
}

async function mount(keys: string[] = [], initial: PosCustomer | null = null) {
  const onChange = vi.fn();
  const { page } = await mountOnTill(core, <Harness onChange={onChange} initial={initial} />, { keys });
  const calls = vi.spyOn(page, 'call');
  return { onChange, calls };
}

async function openDialog() {
  fireEvent.click(screen.getByTestId('customer-trigger'));
  return screen.findByRole('dialog');
}

const optionNames = (dialog: HTMLElement) =>
  Array.from(within(dialog).getByTestId('customer-options').querySelectorAll('[data-option-title]'), (title) => title.textContent ?? '');

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

beforeAll(asDesktopWidth);
beforeEach(() => direct(core, 'setReadOnlyInspection', [false]));
afterEach(() => {
  toast.dismiss();
  cleanup();
  vi.restoreAllMocks();
});

describe('matching a customer in the picker', () => {
  const ada = CUSTOMERS[0] as PosCustomer;
  it.each([
    ['', true],
    ['ada obi', true], // first and last joined by a space
    ['ADA O', true], // case does not matter
    ['obi', true],
    ['1112', true], // part of the phone
    ['ada  obi', false],
    ['bola', false],
  ])('%j matches Ada Obi: %s', (search, matches) => {
    expect(customerMatches(ada, search)).toBe(matches);
  });

  it('shows initials, or a mark when there is no name', () => {
    expect(initials({ first_name: 'ada', last_name: 'obi' })).toBe('AO');
    expect(initials({ first_name: 'Chidi', last_name: '' })).toBe('C');
    expect(initials({ first_name: '', last_name: '' })).toBe('?');
  });
});

describe('the customer picker', { timeout: 30_000 }, () => {
  it('reads walk-in until a customer is chosen, then the name, phone and points, and clears back', async () => {
    const { onChange } = await mount();
    const trigger = screen.getByTestId('customer-trigger');
    expect(trigger.textContent).toContain('Walk-in customer');
    expect(trigger.textContent).toContain('Tap to search or add');

    const dialog = await openDialog();
    expect(within(dialog).getByText('Select customer')).toBeTruthy();
    expect(within(dialog).getByText('All customers')).toBeTruthy();
    await waitFor(() => expect(optionNames(dialog)).toEqual(['Walk-in customer', 'Ada Obi', 'Bola Adeyemi', 'Chidi']));
    expect(within(dialog).getByText('No account needed')).toBeTruthy();
    expect(within(dialog).getByText('AO')).toBeTruthy();
    expect(within(dialog).getByText('450 pts')).toBeTruthy();

    fireEvent.change(within(dialog).getByLabelText('Search customers'), { target: { value: '5553' } });
    expect(within(dialog).getByText('Matching customers')).toBeTruthy();
    expect(optionNames(dialog)).toEqual(['Walk-in customer', 'Bola Adeyemi']);
    fireEvent.change(within(dialog).getByLabelText('Search customers'), { target: { value: 'chidi' } });
    fireEvent.click(within(dialog).getByText('Chidi'));

    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'c-chidi' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(trigger.textContent).toContain('Chidi');
    expect(trigger.textContent).toContain('No phone');
    expect(trigger.textContent).toContain('0 pts');

    fireEvent.click(screen.getByLabelText('Clear customer'));
    expect(onChange).toHaveBeenLastCalledWith(null);
    expect(trigger.textContent).toContain('Walk-in customer');
  });

  it('choosing "Walk-in customer" in the dialog drops the chosen customer', async () => {
    const { onChange } = await mount([], CUSTOMERS[0] as PosCustomer);
    expect(screen.getByTestId('customer-trigger').textContent).toContain('08031112222 · 450 pts');
    const dialog = await openDialog();
    fireEvent.click(within(dialog).getByText('Walk-in customer'));
    expect(onChange).toHaveBeenLastCalledWith(null);
  });

  it('offers "Add new customer" only to holders of manage_customers', async () => {
    await mount([]);
    const dialog = await openDialog();
    await waitFor(() => expect(optionNames(dialog)).toHaveLength(4));
    expect(within(dialog).queryByText('Add new customer')).toBeNull();
  });

  it('refuses an empty first name, then saves the trimmed customer, refreshes the list and selects them', async () => {
    const { onChange, calls } = await mount(['manage_customers']);
    let dialog = await openDialog();
    fireEvent.click(within(dialog).getByText('Add new customer'));
    fill('Last name', 'Okoro');
    fireEvent.click(screen.getByText('Save & select'));
    await toastShown('First name is required');
    expect(calls.mock.calls.filter(([op]) => op === 'insert')).toHaveLength(0);

    fill('First name', '  Grace ');
    fill('Last name', ' Okoro  ');
    fill('Phone', ' 0812 000 ');
    const savedFrom = Date.now();
    await act(async () => fireEvent.click(screen.getByText('Save & select')));
    await toastShown('Customer created successfully');

    const chosen = onChange.mock.lastCall?.[0] as PosCustomer;
    expect(chosen).toMatchObject({ first_name: 'Grace', last_name: 'Okoro', phone: '0812 000', loyalty_points: 0, outstanding_balance: 0 });
    expect(chosen.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const stored = customerRow(core, chosen.id);
    expect(stored).toMatchObject({ first_name: 'Grace', last_name: 'Okoro', phone: '0812 000', loyalty_points: 0, outstanding_balance: 0, store_id: 'store-till' });
    expect(Date.parse(String(stored?.created_at))).toBeGreaterThanOrEqual(savedFrom);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByTestId('customer-trigger').textContent).toContain('Grace Okoro');

    dialog = await openDialog();
    await waitFor(() => expect(optionNames(dialog)).toContain('Grace Okoro'));
    expect(within(dialog).getByRole('button', { name: /Grace Okoro/, pressed: true })).toBeTruthy();
  });

  it('keeps the form and says so when the customer cannot be saved', async () => {
    const { onChange } = await mount(['manage_customers']);
    const dialog = await openDialog();
    fireEvent.click(within(dialog).getByText('Add new customer'));
    fill('First name', 'Femi');
    direct(core, 'setReadOnlyInspection', [true]);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await act(async () => fireEvent.click(screen.getByText('Save & select')));
    await toastShown('Failed to create customer');
    expect(toastTexts().some((text) => text.includes('created successfully'))).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
    expect((screen.getByLabelText('First name') as HTMLInputElement).value).toBe('Femi');
  });
});
