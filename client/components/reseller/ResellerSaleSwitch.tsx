// The till's "Reseller sale" switch: a markup sale for a reseller agent or kept by the store.
import { useEffect, type Ref } from 'react';
import type { MarkupType } from '../../lib/cart';
import { useStore } from '../../lib/store';
import { cn } from '../../lib/ui/cn';

export const CHOOSE_MARKUP_TYPE = 'Choose who this reseller sale is for: a Reseller Agent or Store Markup';

export interface ResellerSaleSwitchProps {
  lineCount: number;
  isResellerSale: boolean;
  markupType: MarkupType | null;
  onResellerSaleChange: (on: boolean) => void;
  onMarkupTypeChange: (type: MarkupType) => void;
  /** Draws the eye after "Charge" found no markup type. */
  flashing?: boolean;
  ref?: Ref<HTMLDivElement>;
}

/** Markup sales are on only when the store says 1. */
export const markupSalesEnabled = (profile: Record<string, unknown> | null | undefined): boolean => Number(profile?.markup_sales_enabled ?? 0) === 1;

export function ResellerSaleSwitch({ lineCount, isResellerSale, markupType, onResellerSaleChange, onMarkupTypeChange, flashing, ref }: ResellerSaleSwitchProps) {
  const { storeProfile } = useStore();
  const enabled = markupSalesEnabled(storeProfile);

  // The store turning markup sales off ends reseller mode, and list prices come back.
  useEffect(() => {
    if (!enabled && isResellerSale) onResellerSaleChange(false);
  }, [enabled, isResellerSale, onResellerSaleChange]);

  if (!enabled || lineCount === 0) return null;
  const choice = (type: MarkupType, label: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={markupType === type}
      onClick={() => onMarkupTypeChange(type)}
      className={cn(
        'rounded-lg border px-3 py-1.5 text-sm',
        markupType === type ? 'border-primary bg-primary text-primary-foreground' : 'border-input bg-card hover:bg-muted',
      )}
    >
      {label}
    </button>
  );
  return (
    <div ref={ref} className={cn('grid gap-2 rounded-lg border border-border p-3', flashing && 'animate-pulse ring-2 ring-amber-400')} data-testid="reseller-switch">
      <label className="flex items-center justify-between gap-2 text-sm font-medium">
        Reseller sale
        <input
          type="checkbox"
          role="switch"
          className="size-4"
          checked={isResellerSale}
          onChange={(event) => onResellerSaleChange(event.target.checked)}
        />
      </label>
      {isResellerSale ? (
        <div role="radiogroup" aria-label="Markup type" className="flex flex-wrap gap-2">
          {choice('reseller', 'For a Reseller Agent')}
          {choice('store', 'Store Markup')}
        </div>
      ) : null}
    </div>
  );
}
