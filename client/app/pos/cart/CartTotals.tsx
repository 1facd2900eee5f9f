import * as Popover from '@radix-ui/react-popover';
import { Gift, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button } from '../../../components/ui';
import { useHasPermission } from '../../../lib/auth';
import type { POSCart } from '../../../lib/cart';
import type { DiscountType } from '../../../lib/core/pure-ops';
import { useStore } from '../../../lib/store';
import { useFormatCurrency } from '../../../lib/ui';
import { cn } from '../../../lib/ui/cn';
import type { PosCustomer } from '../types';
import { clampDiscount } from './line-input';
import { useMoneyRewards, useRewardOffers } from './rewards';

function Row({ label, value, className, testId }: { label: string; value: string; className?: string; testId?: string }) {
  return (
    <div className={cn('flex items-center justify-between gap-2 text-sm', className)} data-testid={testId}>
      <span>{label}</span>
      <span className="tabular-nums">{value}</span>
    </div>
  );
}

/** Loyalty is on unless the store stores 0. */
const loyaltyOn = (profile: Record<string, unknown> | null): boolean => {
  const value = profile?.loyalty_program_enabled;
  return value === null || value === undefined || value === '' || Number(value) !== 0;
};

export function CartTotals({ cart, customer }: { cart: POSCart; customer: PosCustomer | null }) {
  const money = useFormatCurrency();
  const { vatPercentage, storeProfile } = useStore();
  const canDiscount = useHasPermission('apply_discounts');
  const [editing, setEditing] = useState(false);
  // The next sale starts with "+ Add discount" again.
  const empty = cart.cart.length === 0;
  useEffect(() => {
    if (empty) setEditing(false);
  }, [empty]);

  const rate = Number(vatPercentage) || 0;
  const discountShown = cart.redeemedOption !== null || cart.discount > 0 || (canDiscount && editing);
  const rewardsWanted = !discountShown && customer !== null && loyaltyOn(storeProfile);

  return (
    <div className="grid gap-1.5" data-testid="cart-totals">
      {cart.tax > 0 || cart.calculatedDiscount > 0 ? <Row label="Subtotal" value={money(cart.subtotal)} /> : null}
      {rate > 0 || cart.tax > 0 ? <Row label={`VAT (${rate}%)`} value={money(cart.tax)} /> : null}
      {cart.redeemedOption ? (
        <div className="flex items-center justify-between gap-2 text-sm text-emerald-700" data-testid="redeeming">
          <span>
            Redeeming: {cart.redeemedOption.label} ({cart.redeemedOption.pointsCost} pts)
          </span>
          <Button variant="ghost" size="icon" className="size-7" aria-label="Remove reward" onClick={cart.clearRedemption}>
            <X className="size-3.5" />
          </Button>
        </div>
      ) : canDiscount ? (
        <DiscountEditor cart={cart} open={discountShown} onOpen={() => setEditing(true)} onClose={() => setEditing(false)} />
      ) : null}
      {rewardsWanted ? <RedeemReward cart={cart} customer={customer} /> : null}
      {cart.calculatedDiscount > 0 ? (
        <Row
          label={cart.discountType === 'percentage' && !cart.redeemedOption ? `Discount (${cart.discount}%)` : 'Discount'}
          value={`-${money(cart.calculatedDiscount)}`}
          className="text-emerald-700"
          testId="discount-amount"
        />
      ) : null}
      <Row label="Total" value={money(cart.total)} className="pt-1 text-base font-bold" testId="cart-total" />
    </div>
  );
}

function DiscountEditor({ cart, open, onOpen, onClose }: { cart: POSCart; open: boolean; onOpen(): void; onClose(): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  if (!open) {
    return (
      <button type="button" className="justify-self-start text-sm font-medium text-primary hover:underline" onClick={onOpen}>
        + Add discount
      </button>
    );
  }

  const change = (text: string) => {
    if (text.trim() === '') {
      setDraft('');
      cart.setDiscount(0);
      return;
    }
    const value = Number(text);
    if (!Number.isFinite(value)) return;
    const clamped = clampDiscount(value, cart.discountType);
    setDraft(clamped === value ? text : String(clamped));
    cart.setDiscount(clamped);
  };
  const changeType = (type: DiscountType) => {
    if (type === cart.discountType) return;
    // A value typed as an amount means nothing as a percentage, and the other way round.
    cart.setDiscountType(type);
    cart.setDiscount(0);
    setDraft(null);
  };
  const typeButton = (type: DiscountType, label: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={cart.discountType === type}
      onClick={() => changeType(type)}
      className={cn('h-8 px-2.5 text-sm', cart.discountType === type ? 'bg-primary text-primary-foreground' : 'bg-card hover:bg-muted')}
    >
      {label}
    </button>
  );

  return (
    <div className="flex items-center gap-2" data-testid="discount-editor">
      <span className="text-sm">Discount</span>
      <input
        type="number"
        inputMode="decimal"
        min={0}
        max={cart.discountType === 'percentage' ? 100 : undefined}
        step="any"
        aria-label="Discount"
        value={draft ?? String(cart.discount)}
        onChange={(event) => change(event.target.value)}
        onBlur={() => setDraft(null)}
        className="h-8 w-24 min-w-0 flex-1 rounded-md border border-input bg-card px-2 text-sm"
      />
      <div role="radiogroup" aria-label="Discount type" className="flex overflow-hidden rounded-md border border-input">
        {typeButton('fixed', 'Fixed')}
        {typeButton('percentage', '%')}
      </div>
      <Button
        variant="ghost"
        size="icon"
        className="size-8"
        aria-label="Remove discount"
        onClick={() => {
          cart.setDiscount(0);
          setDraft(null);
          onClose();
        }}
      >
        <X className="size-4" />
      </Button>
    </div>
  );
}

function RedeemReward({ cart, customer }: { cart: POSCart; customer: PosCustomer }) {
  const money = useFormatCurrency();
  const rewards = useMoneyRewards(true);
  const balance = Number(customer.loyalty_points) || 0;
  const offers = useRewardOffers(customer.id, balance, rewards.data);
  const [open, setOpen] = useState(false);
  if (!rewards.data || rewards.data.length === 0) return null;

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <Button variant="outline" size="sm" className="justify-self-start" data-testid="redeem-reward">
          <Gift className="size-4" />
          Redeem Reward
        </Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className="z-50 grid w-72 gap-2 rounded-xl border border-border bg-card p-3 shadow-xl">
          <p className="text-sm font-semibold">
            {customer.first_name} has {offers.data ? offers.data.unexpiredPoints : balance} pts
          </p>
          {(offers.data?.offers ?? []).map(({ option, belowMinimum, refusal }) => (
            <button
              key={option.id}
              type="button"
              disabled={refusal !== null}
              title={belowMinimum ? 'Minimum redemption is 100 points' : (refusal ?? undefined)}
              onClick={() => {
                cart.redeemReward(option);
                setOpen(false);
              }}
              className="flex items-center justify-between gap-2 rounded-lg border border-border px-3 py-2 text-left text-sm hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50"
            >
              <span className="truncate font-medium">{option.label}</span>
              <span className="shrink-0 text-xs text-muted-foreground">
                {belowMinimum ? 'Min 100 pts' : `${option.points_cost} pts · -${money(option.discount_value)}`}
              </span>
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
