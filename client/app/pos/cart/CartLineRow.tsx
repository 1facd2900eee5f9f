import { Minus, PackageSearch, Plus, Trash2, Truck } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type Ref, type TouchEvent } from 'react';
import { Button } from '../../../components/ui';
import type { CartLine } from '../../../lib/core/pure-ops';
import { useDisplayName, useFormatCurrency } from '../../../lib/ui';
import { cn } from '../../../lib/ui/cn';
import { readPriceField, readQuantityField, swipeRemovesLine } from './line-input';

export interface CartLineRowProps {
  line: CartLine;
  /** Units on the shelf for a product line; null for services and unknown products. */
  stock: number | null;
  /** A loaded prescription fixes the lines: no quantity controls, removal or swipe. */
  locked: boolean;
  /** A reseller sale whose cashier may set prices. */
  priceEditable: boolean;
  highlighted: boolean;
  onQuantity(quantity: number): void;
  onUnitPrice(price: number): void;
  onRemove(): void;
  onSpotSource(): void;
  ref?: Ref<HTMLLIElement>;
}

const blurOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === 'Enter') event.currentTarget.blur();
};

/**
 * A number field that shows the line's value except while the cashier types, and hands the
 * typed text over when it loses focus; whatever was not taken shows the line's value again.
 */
function LineNumberField({
  value,
  onCommit,
  label,
  className,
  step,
}: {
  value: number;
  onCommit(text: string): void;
  label: string;
  className?: string;
  step?: string;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="number"
      inputMode="decimal"
      step={step}
      aria-label={label}
      value={draft ?? String(value)}
      onFocus={(event) => {
        setDraft(String(value));
        event.currentTarget.select();
      }}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        if (draft !== null) onCommit(draft);
        setDraft(null);
      }}
      onKeyDown={blurOnEnter}
      className={cn(
        'h-8 rounded-md border border-input bg-card px-1 text-center text-sm [appearance:textfield] focus-visible:outline-2 focus-visible:outline-ring/40',
        '[&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none',
        className,
      )}
    />
  );
}

export function CartLineRow({ line, stock, locked, priceEditable, highlighted, onQuantity, onUnitPrice, onRemove, onSpotSource, ref }: CartLineRowProps) {
  const money = useFormatCurrency();
  const displayName = useDisplayName();
  const name = displayName(line.name);
  const isService = line.item_type === 'service';
  // A product line beyond its shelf stock can be sourced outside.
  const shortage =
    isService || line.is_spot_sourced || stock === null || line.quantity <= stock ? null : stock <= 0 ? 'Out of stock' : `${line.quantity - stock} short`;

  const swipe = useRef<{ x: number; y: number; at: number } | null>(null);
  const [offset, setOffset] = useState(0);
  const touchStart = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (locked || !touch) return;
    swipe.current = { x: touch.clientX, y: touch.clientY, at: event.timeStamp };
  };
  const touchMove = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (!swipe.current || !touch) return;
    setOffset(Math.min(0, touch.clientX - swipe.current.x));
  };
  const touchEnd = (event: TouchEvent) => {
    const start = swipe.current;
    const touch = event.changedTouches[0];
    swipe.current = null;
    setOffset(0);
    if (!start || !touch) return;
    if (swipeRemovesLine({ dx: touch.clientX - start.x, dy: touch.clientY - start.y, elapsedMs: event.timeStamp - start.at })) onRemove();
  };

  return (
    <li
      ref={ref}
      data-line-id={line.id}
      data-highlighted={highlighted || undefined}
      onTouchStart={touchStart}
      onTouchMove={touchMove}
      onTouchEnd={touchEnd}
      onTouchCancel={() => {
        swipe.current = null;
        setOffset(0);
      }}
      style={offset ? { transform: `translateX(${offset}px)` } : undefined}
      className={cn(
        'grid gap-2 rounded-xl border border-border bg-card p-3 transition-colors duration-300',
        highlighted && 'border-primary bg-primary/10',
      )}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="grid min-w-0 gap-0.5">
          <span className="flex min-w-0 items-center gap-2">
            <span className="truncate text-sm font-semibold">{name}</span>
            {isService ? <span className="shrink-0 rounded bg-sky-100 px-1.5 text-[11px] font-medium text-sky-800">Service</span> : null}
          </span>
          {priceEditable ? (
            <span className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
              <LineNumberField
                value={line.unit_price}
                label={`Unit price of ${name}`}
                step="any"
                className="w-24 text-left"
                onCommit={(text) => {
                  const price = readPriceField(text, line.unit_price);
                  if (price !== null) onUnitPrice(price);
                }}
              />
              each (list {money(line.original_unit_price)})
            </span>
          ) : (
            <span className="text-xs text-muted-foreground">{money(line.unit_price)} each</span>
          )}
        </div>
        <div className="flex shrink-0 items-start gap-1">
          <span className="pt-1 text-sm font-semibold tabular-nums" data-testid="line-subtotal">
            {money(line.subtotal)}
          </span>
          {locked ? null : (
            <Button variant="ghost" size="icon" className="size-8 text-muted-foreground" aria-label={`Remove ${name}`} onClick={onRemove}>
              <Trash2 className="size-4" />
            </Button>
          )}
        </div>
      </div>
      {locked ? (
        <span className="text-xs text-muted-foreground">Qty {line.quantity}</span>
      ) : (
        <div className="flex items-center gap-1">
          <Button variant="outline" size="icon" className="size-8" aria-label={`Decrease ${name}`} onClick={() => onQuantity(line.quantity - 1)}>
            <Minus className="size-4" />
          </Button>
          <LineNumberField
            value={line.quantity}
            label={`Quantity of ${name}`}
            step="1"
            className="w-14"
            onCommit={(text) => {
              const quantity = readQuantityField(text, line.quantity);
              if (quantity !== null) onQuantity(quantity);
            }}
          />
          <Button variant="outline" size="icon" className="size-8" aria-label={`Increase ${name}`} onClick={() => onQuantity(line.quantity + 1)}>
            <Plus className="size-4" />
          </Button>
        </div>
      )}
      {shortage ? (
        <div className="flex flex-wrap items-center gap-2 text-xs">
          <span className="rounded bg-amber-100 px-1.5 py-0.5 font-medium text-amber-900">
            {shortage}
          </span>
          <Button variant="outline" size="sm" className="h-7" onClick={onSpotSource}>
            <PackageSearch className="size-3.5" />
            Source outside
          </Button>
        </div>
      ) : null}
      {line.is_spot_sourced ? (
        <div className="flex flex-wrap items-center gap-2 text-xs">
          <Button variant="outline" size="sm" className="h-7 border-violet-300 text-violet-800" onClick={onSpotSource}>
            <Truck className="size-3.5" />
            Spot Sourced
          </Button>
          <span className="text-muted-foreground">Cost {money(Number(line.sourcing_cost) || 0)}</span>
        </div>
      ) : null}
    </li>
  );
}
