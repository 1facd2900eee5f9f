import { Gift, Percent, Settings, Star, Tag, Truck } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../../components/ui';
import { useHasPermission } from '../../../lib/auth';
import { formatCurrency, getCurrencySymbol } from '../../../lib/format/currency';
import { useStore } from '../../../lib/store';
import { cn } from '../../../lib/ui/cn';
import { LoyaltySettingsDialog } from './LoyaltySettingsDialog';
import { rewardCards, tierCards } from './loyalty-view';
import { useLoyaltyTiers, useRedemptionOptions } from './queries';

const ICONS = { tag: Tag, truck: Truck, gift: Gift, star: Star, percent: Percent } as const;

export function LoyaltyTab() {
  const { storeType } = useStore();
  const tiers = useLoyaltyTiers();
  const rewards = useRedemptionOptions();
  const canEdit = useHasPermission(['manage_products', 'manage_loyalty'], 'all');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const tierList = tierCards(tiers.data ?? [], storeType);
  const rewardList = rewardCards(rewards.data ?? [], getCurrencySymbol());

  return (
    <div className="grid gap-4" data-tab="loyalty">
      <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div>
            <h3 className="font-display font-semibold">Loyalty Tiers Configuration</h3>
            <p className="text-sm text-muted-foreground">Manage customer rewards and point multipliers</p>
          </div>
          {canEdit ? (
            <Button variant="outline" size="sm" id="loyalty-edit-settings" onClick={() => setSettingsOpen(true)}>
              <Settings className="size-4" /> Edit Settings
            </Button>
          ) : null}
        </div>
        <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-4">
          {tierList.map((tier) => (
            <article key={tier.id} className="grid gap-2 rounded-lg border border-border p-3" data-tier-card={tier.name}>
              <div className="flex items-center gap-2">
                <span className={cn('size-3 rounded-full', tier.color)} aria-hidden />
                <h4 className="font-semibold">{tier.name}</h4>
              </div>
              <p className="text-sm font-medium">{tier.multiplier}x Points</p>
              <p className="text-xs text-muted-foreground">Min. spend: {formatCurrency(tier.minSpend)}</p>
              <ul className="list-disc pl-4 text-xs text-muted-foreground">
                {tier.benefits.map((b) => (
                  <li key={b}>{b}</li>
                ))}
              </ul>
            </article>
          ))}
        </div>
      </section>
      <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
        <div>
          <h3 className="font-display font-semibold">Points Redemption Options</h3>
          <p className="text-sm text-muted-foreground">Available rewards and redemption rates</p>
        </div>
        <div className="grid gap-3 sm:grid-cols-3">
          {rewardList.map((reward) => {
            const Icon = ICONS[reward.iconKey as keyof typeof ICONS] ?? Tag;
            return (
              <article key={reward.id} className="flex gap-3 rounded-lg border border-border p-3" data-reward-card={reward.id}>
                <Icon className="size-5 shrink-0 text-primary" aria-hidden />
                <div className="grid gap-0.5">
                  <h4 className="font-medium">{reward.label}</h4>
                  <p className="text-xs text-muted-foreground">{reward.description}</p>
                  <p className="text-xs font-semibold">{reward.pointsCost} points</p>
                </div>
              </article>
            );
          })}
        </div>
      </section>
      <LoyaltySettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
    </div>
  );
}
