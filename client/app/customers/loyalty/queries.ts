import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCore } from '../../../lib/core';
import type { Row } from '../../../lib/core/operations';
import { queryKeys } from '../../../lib/query';

export function useLoyaltyTiers() {
  const core = useCore();
  return useQuery({ ...queryKeys.loyalty.tiers(), queryFn: () => core.call('getLoyaltyTiers', []) });
}

export function useRedemptionOptions() {
  const core = useCore();
  return useQuery({ ...queryKeys.loyalty.redemptionOptions(), queryFn: () => core.call('getLoyaltyRedemptionOptions', []) });
}

/** Seeds the store's default tiers and rewards once; a failure is left for the next opening. */
export function useSeedLoyaltyDefaults() {
  const core = useCore();
  const queryClient = useQueryClient();
  return async (userId: string | null, symbol: string) => {
    try {
      await core.call('ensureLoyaltyDefaultsSeeded', [userId, symbol]);
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: queryKeys.loyalty.tiers().queryKey }),
        queryClient.invalidateQueries({ queryKey: queryKeys.loyalty.redemptionOptions().queryKey }),
      ]);
    } catch {
      // Seeding is quiet: the dialog works on whatever the store holds.
    }
  };
}

export type LoyaltyTable = 'loyalty_tiers' | 'loyalty_redemption_options';

export function useSaveLoyaltyRow(table: LoyaltyTable) {
  const core = useCore();
  return useMutation({
    mutationFn: async ({ id, row }: { id: string | null; row: Row }) => {
      if (id) await core.call('update', [table, id, row]);
      else await core.call('insert', [table, row]);
    },
  });
}

export function useDeleteLoyaltyRow(table: LoyaltyTable) {
  const core = useCore();
  return useMutation({ mutationFn: (id: string) => core.call('softDelete', [table, id]) });
}
