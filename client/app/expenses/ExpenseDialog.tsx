import { Info } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import { Button, DatePickerInput, HintTooltip, Input, ResponsiveModal } from '../../components/ui';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { getLocalTodayDate, parseLocalDateOnly } from '../../lib/format/dates';
import { checkExpenseForm, emptyExpenseForm, EXPENSE_CATEGORIES, EXPENSE_METHODS, formFromRow, type ExpenseForm } from './expense-form';
import { useSaveExpense } from './queries';

const MONTH_YEAR = new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric' });

function Field({ label, htmlFor, children }: { label: React.ReactNode; htmlFor: string; children: React.ReactNode }) {
  return (
    <div className="grid gap-1.5">
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

const selectClass = 'h-10 rounded-lg border border-border bg-background px-3 text-sm';

export function ExpenseDialog({
  open,
  onOpenChange,
  editing,
  userId,
  currency,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  editing: Row | null;
  userId: string | null;
  currency?: string | null;
}) {
  const [form, setForm] = useState<ExpenseForm>(() => emptyExpenseForm(getLocalTodayDate()));
  const save = useSaveExpense();
  useEffect(() => {
    if (open) setForm(editing ? formFromRow(editing) : emptyExpenseForm(getLocalTodayDate()));
  }, [open, editing]);
  const set = (change: Partial<ExpenseForm>) => setForm((current) => ({ ...current, ...change }));
  const thisYear = new Date().getFullYear();

  const months = Number(form.coversMonths);
  const amount = Number(form.amount);
  const preview =
    Number.isInteger(months) && months > 1 && Number.isFinite(amount) && amount > 0 && form.date
      ? `Reports will count ${formatCurrency(amount / months, currency)}/month for ${months} months starting ${MONTH_YEAR.format(parseLocalDateOnly(form.date))}, instead of the full amount in one period.`
      : null;

  async function submit(event: React.FormEvent) {
    event.preventDefault();
    const check = checkExpenseForm(form);
    if (!check.ok) {
      toast.error(check.message);
      return;
    }
    const row: Row = {
      category: form.category,
      description: form.description,
      date: form.date,
      payment_method: form.paymentMethod,
      notes: form.notes,
      amount: check.amount,
      covers_months: check.coversMonths,
      user_id: userId,
    };
    try {
      await save.mutateAsync({ id: editing ? String(editing.id) : null, row });
      toast.success(editing ? 'Expense updated successfully' : 'Expense added successfully');
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to save expense:', error);
      toast.error('Failed to save expense');
    }
  }

  return (
    <ResponsiveModal open={open} onOpenChange={onOpenChange} title={editing ? 'Edit Expense' : 'Add Expense'}>
      <form className="grid gap-4 pb-2" onSubmit={submit} data-expense-form>
        <Field label="Date" htmlFor="expense-date">
          <DatePickerInput id="expense-date" value={form.date} onChange={(date) => set({ date })} disableFuture fromYear={thisYear - 5} toYear={thisYear} />
        </Field>
        <Field label="Category" htmlFor="expense-category">
          <select id="expense-category" className={selectClass} value={form.category} onChange={(event) => set({ category: event.target.value })}>
            {EXPENSE_CATEGORIES.map((category) => (
              <option key={category}>{category}</option>
            ))}
          </select>
        </Field>
        <Field label="Description" htmlFor="expense-description">
          <Input id="expense-description" required placeholder="e.g. July shop rent" value={form.description} onChange={(event) => set({ description: event.target.value })} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Amount" htmlFor="expense-amount">
            <Input id="expense-amount" inputMode="decimal" placeholder="0.00" value={form.amount} onChange={(event) => set({ amount: event.target.value })} />
          </Field>
          <Field label="Method" htmlFor="expense-method">
            <select id="expense-method" className={selectClass} value={form.paymentMethod} onChange={(event) => set({ paymentMethod: event.target.value })}>
              {EXPENSE_METHODS.map((method) => (
                <option key={method}>{method}</option>
              ))}
            </select>
          </Field>
        </div>
        <Field
          htmlFor="expense-months"
          label={
            <span className="inline-flex items-center gap-1">
              Spread over how many months? (optional)
              <HintTooltip
                delay={0}
                content={
                  <span className="grid gap-2">
                    <span>
                      For a payment that covers several months, like a year's rent paid up front. Profit reports and the “This month” figure count an equal
                      share in each calendar month, starting with the month of the expense date, instead of the whole amount in one month.
                    </span>
                    <span>The expense list, the all-time total and Daily Close's cash figure still show the full amount on the day it was paid.</span>
                  </span>
                }
              >
                <button type="button" aria-label="What does spreading an expense do?" className="text-muted-foreground">
                  <Info className="size-4" />
                </button>
              </HintTooltip>
            </span>
          }
        >
          <Input
            id="expense-months"
            type="number"
            min={2}
            step={1}
            placeholder="e.g. 12 for a year's rent paid up front"
            value={form.coversMonths}
            onChange={(event) => set({ coversMonths: event.target.value })}
          />
        </Field>
        {preview ? (
          <p className="rounded-lg bg-muted/50 p-3 text-sm" data-spread-preview>
            {preview}
          </p>
        ) : null}
        <Field label="Notes (optional)" htmlFor="expense-notes">
          <Input id="expense-notes" placeholder="Any extra detail" value={form.notes} onChange={(event) => set({ notes: event.target.value })} />
        </Field>
        <Button type="submit" disabled={save.isPending}>
          {save.isPending ? 'Saving...' : editing ? 'Update Expense' : 'Save Expense'}
        </Button>
      </form>
    </ResponsiveModal>
  );
}
