import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { Button, ConfirmDialog, FormField, Input, ResponsiveModal } from '../../../components/ui';
import { useAuth, useHasPermission } from '../../../lib/auth';
import { formatCurrency, getCurrencySymbol } from '../../../lib/format/currency';
import { useStore } from '../../../lib/store';
import { cn } from '../../../lib/ui/cn';
import {
  earnRateShown,
  parseEarnRate,
  REWARD_ICONS,
  rewardFormOf,
  rewardToWrite,
  TIER_COLORS,
  tierFormOf,
  tierToWrite,
  toRewardCard,
  toTierCard,
  type RewardCard,
  type RewardForm,
  type TierCard,
  type TierForm,
  type EditorResult,
} from './loyalty-view';
import { useDeleteLoyaltyRow, useLoyaltyTiers, useRedemptionOptions, useSaveLoyaltyRow, useSeedLoyaltyDefaults } from './queries';

const selectClass = 'h-10 rounded-md border border-input bg-card px-3 text-sm';

/**
 * The form of a tier or reward editor: filled from the edited row when the dialog opens, then
 * checked, saved (a new row when none was edited) and announced.
 */
function useLoyaltyRowEditor<Item extends { id: string }, Form>(options: {
  table: 'loyalty_tiers' | 'loyalty_redemption_options';
  item: Item | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  formOf: (item: Item | null) => Form;
  toWrite: (form: Form, userId: string | null) => EditorResult;
  messages: { added: string; updated: string; failed: string };
}) {
  const { table, item, open, onOpenChange, formOf, toWrite, messages } = options;
  const { user } = useAuth();
  const save = useSaveLoyaltyRow(table);
  const [form, setForm] = useState<Form>(() => formOf(item));
  useEffect(() => {
    // `formOf` is a fixed function of the caller's module, so only opening and the row matter.
    if (open) setForm(formOf(item));
  }, [open, item]);

  async function submit() {
    const result = toWrite(form, user?.id ?? null);
    if (!result.ok) {
      toast.error(result.message);
      return;
    }
    try {
      await save.mutateAsync({ id: item?.id ?? null, row: result.row });
      toast.success(item ? messages.updated : messages.added);
      onOpenChange(false);
    } catch {
      toast.error(messages.failed);
    }
  }
  return { form, setForm, submit, saving: save.isPending };
}

function TierDialog({ tier, open, onOpenChange, sortOrder }: { tier: TierCard | null; open: boolean; onOpenChange: (o: boolean) => void; sortOrder: number }) {
  const { form, setForm, submit, saving } = useLoyaltyRowEditor({
    table: 'loyalty_tiers',
    item: tier,
    open,
    onOpenChange,
    formOf: tierFormOf,
    toWrite: (f: TierForm, userId) => tierToWrite(f, userId, sortOrder),
    messages: { added: 'Tier added', updated: 'Tier updated', failed: 'Failed to save tier' },
  });
  const set = (key: keyof TierForm) => (event: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: event.target.value }));

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title={tier ? 'Edit Tier' : 'Add Tier'}
      description="Configure the spending threshold and rewards for this tier."
      footer={
        <Button id="tier-save" onClick={() => void submit()} disabled={saving}>
          Save
        </Button>
      }
    >
      <div className="grid gap-3">
        <FormField label="Tier Name *">
          <Input id="tier-name" value={form.name} onChange={set('name')} />
        </FormField>
        <FormField label="Minimum Spend">
          <Input id="tier-min-spend" inputMode="decimal" value={form.minSpend} onChange={set('minSpend')} />
        </FormField>
        <FormField label="Points Multiplier">
          <Input id="tier-multiplier" inputMode="decimal" value={form.multiplier} onChange={set('multiplier')} />
        </FormField>
        <FormField label="Color">
          <select id="tier-color" className={selectClass} value={form.color} onChange={set('color')}>
            {TIER_COLORS.map((c) => (
              <option key={c.value} value={c.value}>
                {c.name}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Benefits (comma-separated)">
          <Input id="tier-benefits" value={form.benefits} onChange={set('benefits')} />
        </FormField>
      </div>
    </ResponsiveModal>
  );
}

function RewardDialog({ reward, open, onOpenChange, sortOrder }: { reward: RewardCard | null; open: boolean; onOpenChange: (o: boolean) => void; sortOrder: number }) {
  const symbol = getCurrencySymbol();
  const { form, setForm, submit, saving } = useLoyaltyRowEditor({
    table: 'loyalty_redemption_options',
    item: reward,
    open,
    onOpenChange,
    formOf: rewardFormOf,
    toWrite: (f: RewardForm, userId) => rewardToWrite(f, userId, sortOrder),
    messages: { added: 'Reward added', updated: 'Reward updated', failed: 'Failed to save reward' },
  });
  const set = (key: Exclude<keyof RewardForm, 'isActive'>) => (event: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: event.target.value }));

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title={reward ? 'Edit Reward' : 'Add Reward'}
      description="Configure a points redemption option customers can claim."
      footer={
        <Button id="reward-save" onClick={() => void submit()} disabled={saving}>
          Save
        </Button>
      }
    >
      <div className="grid gap-3">
        <FormField label="Reward Label *">
          <Input id="reward-label" value={form.label} onChange={set('label')} />
        </FormField>
        <FormField label="Points Cost">
          <Input id="reward-points" inputMode="decimal" value={form.pointsCost} onChange={set('pointsCost')} />
        </FormField>
        <FormField label={`Discount Value (${symbol})`}>
          <Input id="reward-discount" inputMode="decimal" placeholder="0 for non-monetary perks" value={form.discountValue} onChange={set('discountValue')} />
        </FormField>
        <FormField label="Icon">
          <select id="reward-icon" className={selectClass} value={form.iconKey} onChange={set('iconKey')}>
            {REWARD_ICONS.map((icon) => (
              <option key={icon} value={icon}>
                {icon}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Description">
          <Input id="reward-description" value={form.description} onChange={set('description')} />
        </FormField>
        <label className="flex items-center gap-2 text-sm font-medium">
          <input id="reward-active" type="checkbox" checked={form.isActive} onChange={(e) => setForm((f) => ({ ...f, isActive: e.target.checked }))} />
          Active
        </label>
      </div>
    </ResponsiveModal>
  );
}

export function LoyaltySettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { user } = useAuth();
  const allowed = useHasPermission(['manage_products', 'manage_loyalty'], 'all');
  const { storeProfile, updateStoreProfile } = useStore();
  const seed = useSeedLoyaltyDefaults();
  const tiers = useLoyaltyTiers();
  const rewards = useRedemptionOptions();
  const deleteTier = useDeleteLoyaltyRow('loyalty_tiers');
  const deleteReward = useDeleteLoyaltyRow('loyalty_redemption_options');
  const symbol = getCurrencySymbol();
  const [tab, setTab] = useState<'tiers' | 'rewards'>('tiers');
  const [rate, setRate] = useState('');
  const [editingTier, setEditingTier] = useState<{ tier: TierCard | null } | null>(null);
  const [editingReward, setEditingReward] = useState<{ reward: RewardCard | null } | null>(null);
  const [deletingTier, setDeletingTier] = useState<TierCard | null>(null);
  const [deletingReward, setDeletingReward] = useState<RewardCard | null>(null);
  const seededFor = useRef(false);

  useEffect(() => {
    if (open && !allowed) onOpenChange(false);
  }, [open, allowed, onOpenChange]);
  useEffect(() => {
    if (!open) {
      seededFor.current = false;
      return;
    }
    if (!allowed || seededFor.current) return;
    seededFor.current = true;
    void seed(user?.id ?? null, symbol);
  }, [open, allowed, seed, user?.id, symbol]);
  useEffect(() => {
    if (open) setRate(earnRateShown(storeProfile?.loyalty_points_per_currency));
  }, [open, storeProfile?.loyalty_points_per_currency]);

  const enabled = Number(storeProfile?.loyalty_program_enabled ?? 1) !== 0;
  const tierList = (tiers.data ?? []).map(toTierCard);
  const rewardList = (rewards.data ?? []).map(toRewardCard);

  async function saveRate() {
    const result = parseEarnRate(rate);
    if (!result.ok) {
      toast.error(result.message);
      return;
    }
    try {
      await updateStoreProfile({ loyalty_points_per_currency: result.perCurrency });
      toast.success('Earn rate updated');
    } catch {
      toast.error('Failed to update earn rate. Please try again.');
    }
  }

  return (
    <>
      <ResponsiveModal
        open={open && allowed}
        onOpenChange={onOpenChange}
        title="Loyalty Program Settings"
        description="Manage tier thresholds, benefits, and points redemption rewards."
        className="max-w-2xl"
      >
        <div className="grid gap-4" id="loyalty-settings">
          <section className="grid gap-1 rounded-lg border border-border p-3">
            <div className="flex items-center justify-between gap-3">
              <div>
                <h3 className="font-semibold">Program Status</h3>
                <p className="text-sm text-muted-foreground">Let customers earn and redeem points on purchases</p>
              </div>
              <input
                id="loyalty-enabled"
                type="checkbox"
                role="switch"
                aria-label="Program Status"
                className="size-5"
                checked={enabled}
                onChange={(e) => void updateStoreProfile({ loyalty_program_enabled: e.target.checked ? 1 : 0 })}
              />
            </div>
            <p className="text-xs text-muted-foreground">
              When off, points stop earning and the Redeem Reward option disappears from POS checkout. Tiers and rewards below stay configured for whenever you turn it back on.
            </p>
          </section>
          <section className="grid gap-2 rounded-lg border border-border p-3">
            <h3 className="font-semibold">Earn Rate</h3>
            <div className="flex items-end gap-2">
              <FormField label={`Points earned per ${symbol}100 spent`}>
                <Input id="earn-rate" inputMode="decimal" value={rate} onChange={(e) => setRate(e.target.value)} />
              </FormField>
              <Button id="earn-rate-save" onClick={() => void saveRate()}>
                Save
              </Button>
            </div>
            <p className="text-xs text-muted-foreground">Applies before any tier bonus - a customer in a 2x tier earns double this rate.</p>
          </section>
          <div className="flex gap-2 border-b border-border" role="tablist">
            {(
              [
                ['tiers', 'Tiers'],
                ['rewards', 'Redemption Options'],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                role="tab"
                type="button"
                aria-selected={tab === value}
                data-settings-tab={value}
                onClick={() => setTab(value)}
                className={cn('-mb-px border-b-2 px-3 py-2 text-sm font-medium', tab === value ? 'border-primary' : 'border-transparent text-muted-foreground')}
              >
                {label}
              </button>
            ))}
          </div>
          {tab === 'tiers' ? (
            <section className="grid gap-2">
              <Button variant="outline" size="sm" className="justify-self-start" id="add-tier" onClick={() => setEditingTier({ tier: null })}>
                <Plus className="size-4" /> Add Tier
              </Button>
              {tierList.length === 0 ? (
                <p className="text-sm text-muted-foreground">No tiers configured.</p>
              ) : (
                <ul className="grid gap-2">
                  {tierList.map((tier) => (
                    <li key={tier.id} className="flex items-center justify-between gap-2 rounded-lg border border-border p-3" data-tier={tier.name}>
                      <span className="flex items-center gap-2">
                        <span className={cn('size-3 rounded-full', tier.color)} aria-hidden />
                        <span className="grid">
                          <span className="font-medium">{tier.name}</span>
                          <span className="text-xs text-muted-foreground" data-tier-line>
                            Min spend {tier.minSpend.toLocaleString()} • {tier.multiplier}x points
                          </span>
                        </span>
                      </span>
                      <span className="flex gap-1">
                        <Button variant="ghost" size="icon" aria-label={`Edit ${tier.name}`} onClick={() => setEditingTier({ tier })}>
                          <Pencil className="size-4" />
                        </Button>
                        <Button variant="ghost" size="icon" aria-label={`Delete ${tier.name}`} onClick={() => setDeletingTier(tier)}>
                          <Trash2 className="size-4 text-destructive" />
                        </Button>
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          ) : (
            <section className="grid gap-2">
              <Button variant="outline" size="sm" className="justify-self-start" id="add-reward" onClick={() => setEditingReward({ reward: null })}>
                <Plus className="size-4" /> Add Reward
              </Button>
              {rewardList.length === 0 ? (
                <p className="text-sm text-muted-foreground">No redemption options configured.</p>
              ) : (
                <ul className="grid gap-2">
                  {rewardList.map((reward) => (
                    <li key={reward.id} className="flex items-center justify-between gap-2 rounded-lg border border-border p-3" data-reward={reward.label}>
                      <span className="grid">
                        <span className="font-medium">
                          {reward.label} {reward.isActive ? null : <span className="text-xs text-muted-foreground">inactive</span>}
                        </span>
                        <span className="text-xs text-muted-foreground">
                          {reward.pointsCost} points{reward.discountValue > 0 ? ` · ${formatCurrency(reward.discountValue)}` : ''}
                        </span>
                      </span>
                      <span className="flex gap-1">
                        <Button variant="ghost" size="icon" aria-label={`Edit ${reward.label}`} onClick={() => setEditingReward({ reward })}>
                          <Pencil className="size-4" />
                        </Button>
                        <Button variant="ghost" size="icon" aria-label={`Delete ${reward.label}`} onClick={() => setDeletingReward(reward)}>
                          <Trash2 className="size-4 text-destructive" />
                        </Button>
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          )}
        </div>
      </ResponsiveModal>
      <TierDialog
        open={editingTier !== null}
        onOpenChange={(o) => !o && setEditingTier(null)}
        tier={editingTier?.tier ?? null}
        sortOrder={editingTier?.tier ? Number((tiers.data ?? []).find((t) => t.id === editingTier.tier?.id)?.sort_order ?? 0) : tierList.length}
      />
      <RewardDialog
        open={editingReward !== null}
        onOpenChange={(o) => !o && setEditingReward(null)}
        reward={editingReward?.reward ?? null}
        sortOrder={
          editingReward?.reward ? Number((rewards.data ?? []).find((r) => r.id === editingReward.reward?.id)?.sort_order ?? 0) : rewardList.length
        }
      />
      <ConfirmDialog
        open={deletingTier !== null}
        onOpenChange={(o) => !o && setDeletingTier(null)}
        title="Delete Tier?"
        description="This will remove the tier from loyalty settings. Customers currently in this tier will fall back to the next matching tier."
        confirmLabel="Delete"
        onConfirm={async () => {
          if (deletingTier) await deleteTier.mutateAsync(deletingTier.id);
        }}
      />
      <ConfirmDialog
        open={deletingReward !== null}
        onOpenChange={(o) => !o && setDeletingReward(null)}
        title="Delete Reward?"
        description="This will remove the redemption option from the loyalty program."
        confirmLabel="Delete"
        onConfirm={async () => {
          if (deletingReward) await deleteReward.mutateAsync(deletingReward.id);
        }}
      />
    </>
  );
}
