// Selling what the shelf lacks by buying it on the spot from a partner or a neighbour store:
// the cashier records what was paid outside and how, and sees the profit before confirming.
import { useState } from 'react';
import type { POSCart } from '../../../lib/cart/use-pos-cart';
import {
  estimateSpotSourcingProfit,
  lineSubtotal,
  type CartLine,
  type PosProduct,
  type SourcingPaymentSource,
  type SpotSourcingConfig,
  type SpotSplit,
} from '../../../lib/core/pure-ops';
import { formatCurrency } from '../../../lib/format/currency';
import { Button, FormField, Input, ResponsiveModal } from '../../../components/ui';
import { cn } from '../../../lib/ui/cn';

export interface SpotSourcingDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** A product tapped without stock (adds a line)... */
  product: PosProduct | null;
  /** ...or a cart line to source or edit. */
  line: CartLine | null;
  cart: POSCart;
  /** After a product was added: the screen clears its search text. */
  onAdded(): void;
  /** Where the focus goes once the dialog has gone; prevent the default to place it. */
  onCloseAutoFocus?: (event: Event) => void;
}

type Allocation = 'split' | 'outside';

interface Fields {
  quantity: string;
  sellingPrice: string;
  sourcingCost: string;
  paymentSource: SourcingPaymentSource;
  partner: string;
  allocation: Allocation;
}

const numberOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** The cost the line or product carries before this sourcing. */
function startingCostOf(line: CartLine | null, product: PosProduct | null): number {
  const cost = line?.sourcing_cost ?? line?.cost_price ?? product?.cost_price;
  return numberOr(cost, 0);
}

function initialFields(line: CartLine | null, product: PosProduct | null): Fields {
  return {
    quantity: String(line ? line.quantity : 1),
    sellingPrice: String(numberOr(line ? line.unit_price : product?.unit_price, 0)),
    sourcingCost: String(startingCostOf(line, product)),
    // Editing keeps how the line was paid for and from whom; a new sourcing starts at the till.
    paymentSource: line?.sourcing_payment_source === 'external' ? 'external' : 'cash_drawer',
    partner: typeof line?.sourcing_partner === 'string' ? line.sourcing_partner : '',
    allocation: 'split',
  };
}

/** A whole number of at least 1; anything unreadable is 1. */
function readQuantity(text: string): number {
  const value = Math.trunc(Number(text.trim()));
  return Number.isFinite(value) && value >= 1 ? value : 1;
}

/** An amount of at least 0; anything unreadable is 0. */
function readAmount(text: string): number {
  const value = Number(text.trim());
  return Number.isFinite(value) && value > 0 ? value : 0;
}

const PAYMENT_SOURCES: ReadonlyArray<{ value: SourcingPaymentSource; label: string; help: string }> = [
  {
    value: 'cash_drawer',
    label: 'Till Cash Drawer',
    help: 'Deducts from drawer cash. Register balances automatically at close.',
  },
  {
    value: 'external',
    label: 'Owner Credit / External',
    help: 'Paid on supplier credit or out-of-pocket. No cash taken from till.',
  },
];

function Choice({ name, checked, onSelect, label, help }: { name: string; checked: boolean; onSelect(): void; label: string; help: string }) {
  return (
    <label
      className={cn(
        'flex cursor-pointer items-start gap-3 rounded-lg border p-3 text-sm',
        checked ? 'border-primary bg-primary/5' : 'border-input bg-card hover:bg-muted',
      )}
    >
      <input type="radio" name={name} className="mt-0.5 size-4" checked={checked} onChange={onSelect} />
      <span className="grid gap-0.5">
        <span className="font-medium">{label}</span>
        <span className="text-xs text-muted-foreground">{help}</span>
      </span>
    </label>
  );
}

interface NumberFieldProps {
  label: string;
  hint?: string;
  /** Whole units (at least 1) rather than an amount (at least 0). */
  whole?: boolean;
  value: string;
  onChange(value: string): void;
  testId: string;
}

function NumberField({ label, hint, whole = false, value, onChange, testId }: NumberFieldProps) {
  return (
    <FormField label={label} hint={hint}>
      <Input
        type="number"
        inputMode={whole ? 'numeric' : 'decimal'}
        min={whole ? 1 : 0}
        step={whole ? 1 : 'any'}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        data-testid={testId}
      />
    </FormField>
  );
}

function SummaryRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-2">
      <span className="text-muted-foreground">{label}</span>
      <span className="font-medium tabular-nums">{value}</span>
    </div>
  );
}

export function SpotSourcingDialog({ open, onOpenChange, product, line, cart, onAdded, onCloseAutoFocus }: SpotSourcingDialogProps) {
  const [fields, setFields] = useState<Fields>(() => initialFields(line, product));
  const [wasOpen, setWasOpen] = useState(open);
  const set = <K extends keyof Fields>(key: K, value: Fields[K]) => setFields((current) => ({ ...current, [key]: value }));

  // Every opening starts from the line or product as it is now, before the form is drawn.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setFields(initialFields(line, product));
  }

  const editing = line?.is_spot_sourced === true;
  const listPrice = numberOr(line ? line.unit_price : product?.unit_price, 0);
  const shelfStock = numberOr(product?.stock ?? line?.stock, 0);
  const startingCost = startingCostOf(line, product);

  const requested = readQuantity(fields.quantity);
  const sellingPrice = readAmount(fields.sellingPrice);
  const cost = readAmount(fields.sourcingCost);
  // Only a cart line can be split: a product comes here because its shelf is empty.
  const splitOffered = line !== null && !editing && shelfStock > 0 && requested > shelfStock;
  const split = splitOffered && fields.allocation === 'split';
  const outside = requested - shelfStock;

  // The figures come from the page's core, which the cart has loaded before anything is sold.
  const figures = open && cart.ready;
  const estimate = figures
    ? estimateSpotSourcingProfit(listPrice, startingCost, sellingPrice, cost, requested, shelfStock, split)
    : { profit: 0, margin: 0 };
  const profit = estimate.profit || 0; // never "-0"
  const times = (price: number, quantity: number) => formatCurrency(figures ? lineSubtotal(price, quantity) : 0);

  function confirm() {
    const partner = fields.partner.trim();
    const config: SpotSourcingConfig = {
      isSpotSourced: true,
      sourcingCost: cost,
      paymentSource: fields.paymentSource,
      ...(partner ? { partner } : {}),
      quantity: split ? outside : requested,
      sellingPrice,
    };
    if (line) {
      const shelfSplit: SpotSplit | undefined = split ? { isSplit: true, shelfQuantity: shelfStock, spotQuantity: outside } : undefined;
      cart.updateSpotSourcing(line.id, config, shelfSplit);
      onOpenChange(false);
      return;
    }
    if (product) {
      cart.addToCart(product, config);
      onOpenChange(false);
      onAdded();
    }
  }

  function revert() {
    if (line) cart.updateSpotSourcing(line.id, null);
    onOpenChange(false);
  }

  const footer = (
    <>
      {editing ? (
        <Button variant="outline" onClick={revert}>
          Revert to Shelf
        </Button>
      ) : (
        <Button variant="outline" onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
      )}
      <Button onClick={confirm} data-testid="spot-sourcing-confirm">
        {line ? 'Save Spot Sourcing' : 'Add to Cart as Spot Sourced'}
      </Button>
    </>
  );

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      onCloseAutoFocus={onCloseAutoFocus}
      title={editing ? 'Edit Spot Sourcing' : 'Spot Sourcing (External Sourcing)'}
      description="Source this item on the spot from a partner or neighbour store. Net shelf stock is unchanged and profit margin is recorded immediately."
      footer={footer}
    >
      <div className="grid gap-4" data-testid="spot-sourcing-dialog">
        <div className="flex flex-wrap justify-between gap-2 rounded-lg bg-muted px-3 py-2 text-sm">
          <span className="font-medium">{line?.name ?? product?.name}</span>
          <span className="flex flex-wrap gap-x-3 text-muted-foreground">
            <span>Shelf Stock: {shelfStock} units</span>
            <span>List Price: {formatCurrency(listPrice)}</span>
          </span>
        </div>

        <div className="grid gap-3 sm:grid-cols-2">
          <NumberField label="Quantity to Source" whole value={fields.quantity} onChange={(value) => set('quantity', value)} testId="spot-quantity" />
          <NumberField label="Selling Price (each)" value={fields.sellingPrice} onChange={(value) => set('sellingPrice', value)} testId="spot-selling-price" />
        </div>
        <NumberField
          label="Sourcing Cost (Unit Cost Paid Outside)"
          hint="Amount you pay the external store"
          value={fields.sourcingCost}
          onChange={(value) => set('sourcingCost', value)}
          testId="spot-sourcing-cost"
        />

        <fieldset className="grid gap-2">
          <legend className="mb-2 text-sm font-medium">Payment Source (How did staff pay for it?)</legend>
          {PAYMENT_SOURCES.map((source) => (
            <Choice
              key={source.value}
              name="spot-payment-source"
              checked={fields.paymentSource === source.value}
              onSelect={() => set('paymentSource', source.value)}
              label={source.label}
              help={source.help}
            />
          ))}
        </fieldset>

        <FormField label="External Supplier / Partner Name (Optional)">
          <Input value={fields.partner} onChange={(event) => set('partner', event.target.value)} data-testid="spot-partner" />
        </FormField>

        {splitOffered ? (
          <fieldset className="grid gap-2" data-testid="spot-allocation">
            <legend className="mb-2 text-sm font-medium">
              Inventory Allocation ({shelfStock} on shelf, {requested} requested)
            </legend>
            <Choice
              name="spot-allocation"
              checked={fields.allocation === 'split'}
              onSelect={() => set('allocation', 'split')}
              label="Split Allocation"
              help={`Sell ${shelfStock} from shelf; source ${outside} outside.`}
            />
            <Choice
              name="spot-allocation"
              checked={fields.allocation === 'outside'}
              onSelect={() => set('allocation', 'outside')}
              label="Source All Outside"
              help="Keep shelf stock untouched (damaged or reserved)."
            />
          </fieldset>
        ) : null}

        <div className="grid gap-1.5 rounded-lg border border-border p-3 text-sm" data-testid="spot-summary">
          {split ? (
            <>
              <SummaryRow label={`Shelf allocation (${shelfStock} units):`} value={times(listPrice, shelfStock)} />
              <SummaryRow label={`Spot sourced (${outside} units):`} value={times(sellingPrice, outside)} />
              <SummaryRow label="External cash payout:" value={times(cost, outside)} />
            </>
          ) : (
            <>
              <SummaryRow label="Selling Price:" value={`${formatCurrency(sellingPrice)} each`} />
              <SummaryRow label="Sourcing Cost:" value={`${formatCurrency(cost)} each`} />
            </>
          )}
          <div className="mt-1 flex items-center justify-between gap-2 border-t border-border pt-2" data-testid="spot-profit">
            <span className="font-medium">Estimated Profit:</span>
            <span className={cn('font-semibold tabular-nums', profit < 0 ? 'text-destructive' : 'text-emerald-600')}>
              {profit >= 0 ? '+' : ''}
              {formatCurrency(profit)} ({estimate.margin.toFixed(1)}% margin)
            </span>
          </div>
        </div>
      </div>
    </ResponsiveModal>
  );
}
