import { useMutation } from '@tanstack/react-query';
import { toast } from 'sonner';
import { useCore } from '../../lib/core';
import type { ResellerClaimType, Row } from '../../lib/core/operations';

export interface RedeemCommissionRequest {
  saleId: string;
  userId: string | null;
  claimType?: ResellerClaimType;
}

/** Marks a sale's commission as paid out, or its markup as kept by the store; answers the columns written. */
export function useRedeemResellerCommissionMutation() {
  const core = useCore();
  return useMutation<Row, unknown, RedeemCommissionRequest>({
    networkMode: 'always',
    mutationFn: ({ saleId, userId, claimType = 'commission' }) => core.call('redeemResellerCommission', [{ saleId, userId, claimType }]),
    onSuccess: (_, { claimType = 'commission' }) => {
      toast.success(claimType === 'store_claim' ? 'Markup kept as store profit' : 'Commission redeemed');
    },
    onError: (error) => {
      toast.error(error instanceof Error && error.message ? error.message : 'Failed to redeem commission');
    },
  });
}
