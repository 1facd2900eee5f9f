// "Hold": parks the cart as a held sale so the cashier can serve someone else.
import { useState } from 'react';
import { toast } from 'sonner';
import { Button } from '../ui';
import { useHasPermission } from '../../lib/auth';
import { clearPOSCartContents, usePOSCartStore } from '../../lib/cart';
import { useCore } from '../../lib/core';

export const REWARD_NOT_HELD = 'The loyalty reward was not held. Apply it again after recalling this sale.';

export interface HoldButtonProps {
  customerId: string | null;
  /** Deselects the customer once the cart is held. */
  onHeld?: () => void;
  className?: string;
}

export function HoldButton({ customerId, onHeld, className }: HoldButtonProps) {
  const core = useCore();
  const canHold = useHasPermission('hold_sales');
  const lineCount = usePOSCartStore((state) => state.cart.length);
  const [holding, setHolding] = useState(false);
  if (!canHold || lineCount === 0) return null;

  async function hold() {
    const { cart, discount, discountType, redeemedOption, isResellerSale, markupType } = usePOSCartStore.getState();
    if (cart.length === 0 || holding) return;
    setHolding(true);
    try {
      const reward = redeemedOption
        ? { id: redeemedOption.id, label: redeemedOption.label, pointsCost: redeemedOption.pointsCost, discountValue: redeemedOption.discountValue }
        : null;
      const answer = await core.call('holdTransaction', [{ cart, discount, discountType, redeemedOption: reward, isResellerSale, markupType, customerId }]);
      toast.success('Transaction held successfully');
      // A held reward would give its discount again on recall while keeping the points.
      if (answer.rewardDropped) toast.warning(REWARD_NOT_HELD);
      clearPOSCartContents();
      onHeld?.();
    } catch (error) {
      console.error('Failed to hold transaction', error);
      toast.error('Failed to hold transaction');
    } finally {
      setHolding(false);
    }
  }

  return (
    <Button variant="outline" className={className} disabled={holding} onClick={() => void hold()} data-testid="hold-sale">
      Hold
    </Button>
  );
}
