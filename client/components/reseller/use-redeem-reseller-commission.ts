import { useMutation } from '@tanstack/react-query';
import { toast } from 'sonner';
import { useCore } from '../../lib/core';
import type { CommissionRedemption, RedeemedCommission } from '../../lib/core/operations';

export type RedeemCommissionRequest = CommissionRedemption;

/** Marks a sale's commission as paid out, or its markup as kept by the store; answers the columns written. */
export function useRedeemResellerCommissionMutation() {
  const core = useCore();
  return useMutation<RedeemedCommission, unknown, RedeemCommissionRequest>({
    networkMode: 'always',
    mutationFn: ({ saleId, userId, claimType = 'commission' }) => core.call('redeemResellerCommission', [{ saleId, userId: userId ?? null, claimType }]),
    onSuccess: (_, { claimType = 'commission' }) => {
      toast.success(claimType === 'store_claim' ? 'Markup kept as store profit' : 'Commission redeemed');
    },
    onError: (error) => {
      toast.error(error instanceof Error && error.message ? error.message : 'Failed to redeem commission');
    },
  });
}
