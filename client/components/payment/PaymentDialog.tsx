// The till's payment dialog: the method, the tender or the split, the destination account and
// the note; every figure it shows comes from the core's money rules in the page.
import { useQuery } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { afterNextPaint, clearPOSCartAfterSale, usePOSCartStore, usePureCoreReady } from '../../lib/cart';
import { useCore } from '../../lib/core';
import {
  calculateCashShortfall,
  calculateMixedChangeDue,
  calculateSplitShortage,
  getQuickCashOptions,
  parseEnabledPaymentMethods,
  roundMoney,
  type PaymentMethod,
  type PaymentSplit,
  type SplitMethod,
} from '../../lib/core/pure-ops';
import { formatCurrency } from '../../lib/format/currency';
import { queryKeys } from '../../lib/query';
import { useStore } from '../../lib/store';
import { cn } from '../../lib/ui/cn';
import { Button } from '../ui/button';
import { Input, inputClasses } from '../ui/input';
import { ResponsiveModal } from '../ui/responsive-modal';
import {
  accountLabel,
  accountsFor,
  defaultAccountFor,
  useDefaultPaymentAccounts,
  type AccountMethod,
  type PaymentAccount,
} from './default-accounts';
import { parseTender, readAmount, usePaymentEntries } from './payment-entries';
import { createPaymentRunner, sendSale, SALE_COMPLETED_MESSAGE, type PaymentAnswer } from './process-payment';

const METHOD_LABELS: Record<PaymentMethod, string> = {
  cash: 'Cash',
  card: 'Card',
  transfer: 'Transfer',
  credit: 'Credit',
  mixed: 'Mixed',
};
const METHODS: PaymentMethod[] = ['cash', 'card', 'transfer', 'credit', 'mixed'];
const SPLIT_METHODS: SplitMethod[] = ['cash', 'card', 'transfer', 'credit'];
const ADD_SPLIT_ORDER: SplitMethod[] = ['cash', 'transfer', 'card', 'credit'];
export const CREDIT_NEEDS_CUSTOMER = 'Please select a customer for credit sales';

export interface PaymentCustomer {
  id: string;
  name: string;
}

export interface PaymentDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The cart total on screen. */
  total: number;
  customer: PaymentCustomer | null;
  prescriptionId?: string | null;
  isRefill?: boolean;
  /** Takes the refused reward off the cart. */
  onClearReward(): void;
  /** After the commit: the screen deselects the customer, ends the prescription and shows the receipt. */
  onCompleted(answer: PaymentAnswer): void;
  /** The method chosen as the dialog opens (the till's F2–F5); otherwise the last one stays. */
  initialMethod?: PaymentMethod;
}

const isAccountMethod = (method: string): method is AccountMethod => method === 'card' || method === 'transfer';

export function PaymentDialog({
  open,
  onOpenChange,
  total,
  customer,
  prescriptionId = null,
  isRefill = false,
  onClearReward,
  onCompleted,
  initialMethod,
}: PaymentDialogProps) {
  const core = useCore();
  const ready = usePureCoreReady();
  const { storeProfile, activeStoreId } = useStore();
  const cartEmpty = usePOSCartStore((state) => state.cart.length === 0);
  const { entries, update, reset } = usePaymentEntries(open, total, cartEmpty);
  const { paymentMethod, amountPaid, selectedAccountId, paymentSplits, saleNote } = entries;
  const [busy, setBusy] = useState(false);
  const runner = useRef(createPaymentRunner((request) => sendSale(core, request)));
  const { defaults, setDefaultAccount, clearDefaultAccount } = useDefaultPaymentAccounts();

  const accountsQuery = useQuery({
    ...queryKeys.paymentAccounts.all(activeStoreId),
    queryFn: async () => (await core.call('getPaymentAccounts', [activeStoreId])) as unknown as PaymentAccount[],
  });
  const accounts = accountsQuery.data ?? [];

  const enabled = useMemo(
    () => (ready ? parseEnabledPaymentMethods((storeProfile?.enabled_payment_methods as string | null | undefined) ?? null) : []),
    [ready, storeProfile?.enabled_payment_methods],
  );
  const accountRequired = Number(storeProfile?.require_payment_account) === 1;
  const noteRequired = Number(storeProfile?.require_sale_notes) === 1;
  const format = (amount: number) => formatCurrency(amount);
  const deviceDefault = (method: AccountMethod) => defaultAccountFor(defaults, activeStoreId, method, accounts);

  function chooseMethod(method: PaymentMethod) {
    if (method === 'credit' && !customer) {
      toast.error(CREDIT_NEEDS_CUSTOMER);
      return;
    }
    update({ paymentMethod: method, selectedAccountId: isAccountMethod(method) ? deviceDefault(method) : '' });
  }

  // Each opening with a method asked for starts on it, as a tap on that method would.
  useEffect(() => {
    if (open && initialMethod) chooseMethod(initialMethod);
    // Only the opening chooses; the cashier's later choice stands.
  }, [open, initialMethod]);

  // Each opening puts the focus where the cashier types next, with its text selected: the cash
  // amount, a split's amount, else Process Payment. The dialog itself holds it until the next
  // frame, when the method the opening chose is shown; a field the cashier chose meanwhile keeps it.
  const body = useRef<HTMLDivElement | null>(null);
  const [focusPending, setFocusPending] = useState(false);
  useEffect(() => {
    if (open) setFocusPending(true);
  }, [open]);
  useEffect(() => {
    if (!focusPending || !ready) return;
    const frame = requestAnimationFrame(() => {
      setFocusPending(false);
      const dialog = body.current?.closest<HTMLElement>('[role=dialog]');
      const active = document.activeElement;
      if (dialog && active && active !== dialog && dialog.contains(active)) return;
      const target =
        dialog?.querySelector<HTMLElement>('[data-testid=cash-amount], [aria-label="Split amount"]') ??
        dialog?.querySelector<HTMLElement>('[data-testid=process-payment]');
      target?.focus();
      if (target instanceof HTMLInputElement) target.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusPending, ready, paymentMethod]);

  function setSplits(splits: PaymentSplit[]) {
    update({ paymentSplits: splits });
  }

  function addSplit(method: SplitMethod) {
    if (method === 'credit' && !customer) {
      toast.error(CREDIT_NEEDS_CUSTOMER);
      return;
    }
    const remaining = calculateSplitShortage(paymentSplits, total).shortageAmount;
    const split: PaymentSplit = { method, amount: remaining };
    if (isAccountMethod(method)) {
      const id = deviceDefault(method);
      if (id) split.accountId = id;
    }
    setSplits([...paymentSplits, split]);
  }

  function changeSplit(index: number, changes: Partial<PaymentSplit>) {
    setSplits(
      paymentSplits.map((split, at) => {
        if (at !== index) return split;
        const next: PaymentSplit = { ...split, ...changes };
        if (changes.method) {
          // A new method takes its device default account, or none.
          const id = isAccountMethod(changes.method) ? deviceDefault(changes.method) : '';
          const { method, amount } = next;
          return id ? { method, amount, accountId: id } : { method, amount };
        }
        return next;
      }),
    );
  }

  async function processPayment() {
    if (runner.current.isBusy()) return;
    setBusy(true);
    const state = usePOSCartStore.getState();
    const outcome = await runner.current.run({
      cart: state.cart,
      discount: state.discount,
      discountType: state.discountType,
      redeemedOption: state.redeemedOption,
      isResellerSale: state.isResellerSale,
      markupType: state.markupType,
      customerId: customer?.id ?? null,
      prescriptionId,
      isRefill,
      paymentMethod,
      amountPaid,
      selectedAccountId,
      paymentSplits,
      saleNote,
      total,
    });
    setBusy(false);
    switch (outcome.kind) {
      case 'busy':
        return;
      case 'completed':
        // The receipt is drawn first; the till's emptied cart and the toast follow its paint.
        clearPOSCartAfterSale();
        reset();
        onCompleted(outcome.answer);
        onOpenChange(false);
        afterNextPaint(() => toast.success(SALE_COMPLETED_MESSAGE));
        return;
      case 'reward-refused':
        onClearReward();
        toast.error(outcome.message);
        return;
      case 'refused':
        // The catalogue moved under the cart: the till reads the list again.
        if (outcome.code === 'PRICE_MISMATCH') core.queueTableInvalidation('products');
        toast.error(outcome.message);
        return;
      case 'failed':
        toast.error(outcome.message);
        return;
    }
  }

  const footer = (
    <>
      <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
        Cancel
      </Button>
      <Button data-testid="process-payment" disabled={busy || !ready} onClick={() => void processPayment()}>
        {busy ? 'Processing...' : 'Process Payment'}
      </Button>
    </>
  );

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={(next) => {
        if (!busy) onOpenChange(next);
      }}
      onOpenAutoFocus={(event) => {
        event.preventDefault();
        (event.currentTarget as HTMLElement | null)?.focus();
      }}
      title="Payment"
      description={`Total amount: ${format(total)}`}
      footer={footer}
      className="sm:max-w-lg"
    >
      {ready ? (
        <div ref={body} className="grid gap-4" data-testid="payment-dialog">
          <div className="flex flex-wrap gap-2" role="group" aria-label="Payment method">
            {METHODS.filter((method) => enabled.includes(method)).map((method) => (
              <Button
                key={method}
                variant={paymentMethod === method ? 'default' : 'outline'}
                aria-pressed={paymentMethod === method}
                onClick={() => chooseMethod(method)}
              >
                {METHOD_LABELS[method]}
              </Button>
            ))}
          </div>

          {paymentMethod === 'cash' ? (
            <CashEntry
              total={total}
              amountPaid={amountPaid}
              onAmount={(text) => update({ amountPaid: text })}
              onEnter={() => void processPayment()}
              format={format}
            />
          ) : null}

          {isAccountMethod(paymentMethod) && accounts.length > 0 ? (
            <AccountChoice
              method={paymentMethod}
              accounts={accountsFor(accounts, paymentMethod)}
              required={accountRequired}
              value={selectedAccountId}
              onChange={(id) => update({ selectedAccountId: id })}
              isDefault={selectedAccountId !== '' && deviceDefault(paymentMethod) === selectedAccountId}
              onDefault={(checked) => {
                if (!activeStoreId || !selectedAccountId) return;
                if (checked) setDefaultAccount(activeStoreId, paymentMethod, selectedAccountId);
                else clearDefaultAccount(activeStoreId, paymentMethod);
              }}
            />
          ) : null}

          {paymentMethod === 'mixed' ? (
            <SplitEntry
              total={total}
              splits={paymentSplits}
              accounts={accounts}
              required={accountRequired}
              hasCustomer={customer !== null}
              onAdd={addSplit}
              onChange={changeSplit}
              onRemove={(index) => setSplits(paymentSplits.filter((_, at) => at !== index))}
              onCover={(short) => {
                const last = paymentSplits.length - 1;
                if (last < 0) return;
                changeSplit(last, { amount: roundMoney((paymentSplits[last]?.amount ?? 0) + short) });
              }}
              format={format}
            />
          ) : null}

          <label className="grid gap-1.5 text-sm font-medium">
            <span>Sale Note{noteRequired ? ' *' : ''}</span>
            <textarea
              className={cn(inputClasses, 'h-20 py-2')}
              placeholder="Add a note for this sale..."
              value={saleNote}
              onChange={(event) => update({ saleNote: event.target.value })}
            />
          </label>
        </div>
      ) : (
        <p className="text-sm text-muted-foreground">Preparing the till…</p>
      )}
    </ResponsiveModal>
  );
}

function CashEntry({
  total,
  amountPaid,
  onAmount,
  onEnter,
  format,
}: {
  total: number;
  amountPaid: string;
  onAmount(text: string): void;
  /** Enter in the amount: the payment goes ahead, its tender checked as "Process Payment" checks it. */
  onEnter(): void;
  format(n: number): string;
}) {
  const tendered = parseTender(amountPaid);
  const shortfall = calculateCashShortfall(tendered, total);
  const quick = total > 0 ? getQuickCashOptions(total) : [];
  return (
    <div className="grid gap-2">
      <label className="grid gap-1.5 text-sm font-medium">
        <span>Amount Paid (Cash)</span>
        <Input
          inputMode="decimal"
          value={amountPaid}
          onChange={(event) => onAmount(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
            event.preventDefault();
            onEnter();
          }}
          data-testid="cash-amount"
        />
      </label>
      {tendered !== null && tendered >= total ? (
        <p className="text-sm font-medium text-emerald-700" data-testid="cash-change">
          Change: {format(roundMoney(tendered - total))}
        </p>
      ) : null}
      {shortfall > 0 ? (
        <div className="flex flex-wrap items-center gap-2 text-sm text-destructive">
          <span>{format(shortfall)} short</span>
          <Button size="sm" variant="outline" onClick={() => onAmount(String(total))}>
            Pay Exact ({format(total)})
          </Button>
        </div>
      ) : null}
      {quick.length > 0 ? (
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <span className="text-muted-foreground">Quick:</span>
          {quick.map((amount) => (
            <Button key={amount} size="sm" variant="secondary" onClick={() => onAmount(String(amount))}>
              {amount === total ? `Exact (${format(amount)})` : format(amount)}
            </Button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function AccountChoice(props: {
  method: AccountMethod;
  accounts: PaymentAccount[];
  required: boolean;
  value: string;
  onChange(id: string): void;
  isDefault: boolean;
  onDefault(checked: boolean): void;
}) {
  const label = props.method === 'card' ? 'Card' : 'Transfer';
  return (
    <div className="grid gap-2">
      <label className="grid gap-1.5 text-sm font-medium">
        <span>Destination Account{props.required ? ' *' : ''}</span>
        <select className={inputClasses} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
          <option value="">Select an account...</option>
          {props.accounts.map((account) => (
            <option key={account.id} value={account.id}>
              {accountLabel(account)}
            </option>
          ))}
        </select>
      </label>
      {props.value ? (
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={props.isDefault} onChange={(event) => props.onDefault(event.target.checked)} />
          Set as default for {label} on this device
        </label>
      ) : null}
    </div>
  );
}

/** A split's amount: the typed text stays as typed ("12."), the split takes its reading. */
function SplitAmount({ amount, onAmount }: { amount: number; onAmount(amount: number): void }) {
  const [text, setText] = useState(String(amount));
  // A change from outside (Cover Remaining, the total moving) replaces the text.
  if (readAmount(text) !== amount && !(text === '' && amount === 0)) setText(String(amount));
  return (
    <Input
      aria-label="Split amount"
      className="w-32"
      inputMode="decimal"
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onAmount(readAmount(event.target.value));
      }}
    />
  );
}

function SplitEntry(props: {
  total: number;
  splits: PaymentSplit[];
  accounts: PaymentAccount[];
  required: boolean;
  hasCustomer: boolean;
  onAdd(method: SplitMethod): void;
  onChange(index: number, changes: Partial<PaymentSplit>): void;
  onRemove(index: number): void;
  onCover(short: number): void;
  format(n: number): string;
}) {
  const shortage = calculateSplitShortage(props.splits, props.total);
  const change = calculateMixedChangeDue(props.splits, props.total);
  return (
    <div className="grid gap-3" data-testid="split-entry">
      <p className="text-sm font-medium">Split Payment Details</p>
      {props.splits.map((split, index) => (
        <div key={index} className="flex flex-wrap items-center gap-2" data-testid="split-row">
          <select
            aria-label="Split method"
            className={cn(inputClasses, 'w-32')}
            value={split.method}
            onChange={(event) => props.onChange(index, { method: event.target.value as SplitMethod })}
          >
            {SPLIT_METHODS.map((method) => (
              <option key={method} value={method} disabled={method === 'credit' && !props.hasCustomer}>
                {METHOD_LABELS[method]}
              </option>
            ))}
          </select>
          <SplitAmount amount={split.amount} onAmount={(amount) => props.onChange(index, { amount })} />
          {isAccountMethod(split.method) ? (
            <select
              aria-label="Split account"
              className={cn(inputClasses, 'w-48')}
              value={split.accountId ?? ''}
              onChange={(event) => props.onChange(index, { accountId: event.target.value || undefined })}
            >
              <option value="">Select Account{props.required ? ' *' : ''}</option>
              {accountsFor(props.accounts, split.method).map((account) => (
                <option key={account.id} value={account.id}>
                  {accountLabel(account)}
                </option>
              ))}
            </select>
          ) : null}
          <Button variant="ghost" size="icon" aria-label="Remove split" onClick={() => props.onRemove(index)}>
            <Trash2 className="size-4" />
          </Button>
        </div>
      ))}
      <div className="flex flex-wrap gap-2">
        {ADD_SPLIT_ORDER.map((method) => (
          <Button key={method} size="sm" variant="outline" onClick={() => props.onAdd(method)}>
            + {METHOD_LABELS[method]}
          </Button>
        ))}
      </div>
      <div className="grid gap-1 rounded-lg bg-muted p-3 text-sm">
        <div className="flex justify-between">
          <span>Total Split: {props.format(shortage.totalSplitAmount)}</span>
          <span className={shortage.isFullyCovered ? 'text-emerald-700' : 'text-destructive'} data-testid="split-status">
            {shortage.isFullyCovered ? 'Fully Covered' : `${props.format(shortage.shortageAmount)} Short`}
          </span>
        </div>
        {change > 0 ? <div>Change: {props.format(change)}</div> : null}
        {!shortage.isFullyCovered && shortage.shortageAmount > 0 ? (
          <div className="flex items-center justify-between gap-2">
            <span>Unpaid balance:</span>
            <Button size="sm" variant="outline" onClick={() => props.onCover(shortage.shortageAmount)}>
              Cover Remaining ({props.format(shortage.shortageAmount)})
            </Button>
          </div>
        ) : null}
      </div>
    </div>
  );
}
