// The rewards the till can offer the selected customer: active ones with money off, each
// checked by the core's redemption rule against the customer's unexpired points.
import { useQuery } from '@tanstack/react-query';
import type { RedemptionOption } from '../../../lib/cart';
import { useCore } from '../../../lib/core';
import { queryKeys } from '../../../lib/query';

export interface RewardOffer {
  option: RedemptionOption;
  /** The reward costs less than any reward may ("Min 100 pts"). */
  belowMinimum: boolean;
  /** Why it cannot be chosen now, or null. */
  refusal: string | null;
}

export interface RewardOffers {
  unexpiredPoints: number;
  offers: RewardOffer[];
}

// A balance no reward can exceed: what the rule still refuses against it is the cost itself.
const UNLIMITED_POINTS = Number.MAX_VALUE;

/** Active rewards with a money value, in the core's order. */
export function moneyRewards(rows: readonly Record<string, unknown>[]): RedemptionOption[] {
  return rows
    .filter((row) => Number(row.is_active) === 1 && Number(row.discount_value) > 0)
    .map((row) => ({
      id: String(row.id),
      label: String(row.label ?? ''),
      points_cost: Number(row.points_cost) || 0,
      discount_value: Number(row.discount_value) || 0,
    }));
}

export function useMoneyRewards(enabled: boolean) {
  const core = useCore();
  return useQuery({
    ...queryKeys.loyalty.redemptionOptions(),
    queryFn: () => core.call('getLoyaltyRedemptionOptions', []),
    select: moneyRewards,
    enabled,
  });
}

export function useRewardOffers(customerId: string | null, balance: number, options: readonly RedemptionOption[] | undefined) {
  const core = useCore();
  const key = queryKeys.loyalty.customerLedger(customerId ?? '');
  const costs = (options ?? []).map((option) => option.points_cost);
  return useQuery({
    queryKey: [...key.queryKey, 'offers', balance, costs],
    meta: { tables: [...key.meta.tables, 'loyalty_redemption_options'] },
    enabled: customerId !== null && options !== undefined && options.length > 0,
    queryFn: async (): Promise<RewardOffers> => {
      const ledger = await core.call('getCustomerLoyaltyLedger', [customerId!]);
      const expired = await core.call('computeExpiredLoyaltyPoints', [ledger, balance, new Date().toISOString()]);
      const unexpiredPoints = Math.max(0, balance - expired);
      const offers = await Promise.all(
        (options ?? []).map(async (option) => ({
          option,
          belowMinimum: (await core.call('validateLoyaltyRedemption', [option.points_cost, UNLIMITED_POINTS])) !== null,
          refusal: await core.call('validateLoyaltyRedemption', [option.points_cost, unexpiredPoints]),
        })),
      );
      return { unexpiredPoints, offers };
    },
  });
}
