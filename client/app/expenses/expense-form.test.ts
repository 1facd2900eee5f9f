import { describe, expect, it } from 'vitest';
import { checkExpenseForm, emptyExpenseForm, formFromRow, parseExpenseAmount } from './expense-form';

describe('expense amounts', () => {
  it.each([
    ['12.50', 12.5],
    [' 3 ', 3],
    ['0', null],
    ['-4', null],
    ['abc', null],
    ['Infinity', null],
    ['1e999', null],
    ['', null],
  ])('%j reads as %j', (typed, amount) => {
    expect(parseExpenseAmount(typed)).toBe(amount);
  });
});

describe('checkExpenseForm', () => {
  const filled = { ...emptyExpenseForm('2026-02-10'), amount: '90000', description: 'Rent' };

  it.each([
    [{ amount: '' }, 'Please fill in all required fields'],
    [{ date: '' }, 'Please fill in all required fields'],
    [{ amount: '0' }, 'Amount must be greater than zero'],
    [{ amount: '1e999' }, 'Amount must be greater than zero'],
    [{ coversMonths: '1' }, 'Spread over a whole number of 2 months or more, or leave it empty'],
    [{ coversMonths: '2.5' }, 'Spread over a whole number of 2 months or more, or leave it empty'],
  ])('refuses %j', (change, message) => {
    expect(checkExpenseForm({ ...filled, ...change })).toEqual({ ok: false, message });
  });

  it('accepts a spread over whole months and an unspread expense', () => {
    expect(checkExpenseForm({ ...filled, coversMonths: '3' })).toEqual({ ok: true, amount: 90000, coversMonths: 3 });
    expect(checkExpenseForm(filled)).toEqual({ ok: true, amount: 90000, coversMonths: null });
  });

  it('starts an edit from the row, with Rent and Cash for what is missing', () => {
    const form = formFromRow({ date: '2026-02-10T00:00:00.000Z', amount: 5, covers_months: 3, category: null, payment_method: '' });
    expect(form).toMatchObject({ date: '2026-02-10', category: 'Rent', paymentMethod: 'Cash', amount: '5', coversMonths: '3' });
  });
});
