// The Loyalty Program tab's cards and the settings editors' rules for what they write.
import type { Row } from '../../../lib/core/operations';

export interface TierCard {
  id: string;
  name: string;
  minSpend: number;
  multiplier: number;
  benefits: string[];
  color: string;
}

export interface RewardCard {
  id: string;
  label: string;
  pointsCost: number;
  discountValue: number;
  description: string;
  iconKey: string;
  isActive: boolean;
}

export const TIER_COLORS = [
  { name: 'Amber', value: 'bg-amber-600' },
  { name: 'Gray', value: 'bg-gray-400' },
  { name: 'Yellow', value: 'bg-yellow-500' },
  { name: 'Purple', value: 'bg-purple-600' },
  { name: 'Sky', value: 'bg-sky-600' },
  { name: 'Emerald', value: 'bg-emerald-600' },
] as const;

export const REWARD_ICONS = ['tag', 'truck', 'gift', 'star', 'percent'] as const;

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const numberOr = (value: unknown, fallback: number): number => {
  if (value === null || value === undefined || value === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
};

/** The stored benefits text (a JSON list); anything else reads as none. */
export function parseStoredBenefits(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String);
  if (typeof value !== 'string' || !value) return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.map(String) : [];
  } catch {
    return [];
  }
}

/** What the page shows while the store has no tiers of its own. */
export function defaultTierCards(storeType: string): TierCard[] {
  return [
    { id: 'default-bronze', name: 'Bronze', minSpend: 0, multiplier: 1, benefits: ['Basic rewards', 'Birthday discount 5%'], color: 'bg-amber-600' },
    {
      id: 'default-silver',
      name: 'Silver',
      minSpend: 100_000,
      multiplier: 1.5,
      benefits: ['Enhanced rewards', 'Birthday discount 10%', 'Priority support'],
      color: 'bg-gray-400',
    },
    {
      id: 'default-gold',
      name: 'Gold',
      minSpend: 300_000,
      multiplier: 2,
      benefits: ['Premium rewards', 'Birthday discount 15%', 'Exclusive offers'],
      color: 'bg-yellow-500',
    },
    {
      id: 'default-platinum',
      name: 'Platinum',
      minSpend: 500_000,
      multiplier: 3,
      benefits: ['VIP rewards', 'Birthday discount 20%', storeType === 'pharmacy' ? 'Personal specialist' : 'Shopping assistant', 'Early access'],
      color: 'bg-purple-600',
    },
  ];
}

export function toTierCard(row: Row): TierCard {
  return {
    id: text(row.id),
    name: text(row.name),
    minSpend: numberOr(row.min_spend, 0),
    multiplier: numberOr(row.points_multiplier, 1),
    benefits: parseStoredBenefits(row.benefits),
    color: text(row.color) || 'bg-gray-400',
  };
}

/** Stored tiers by minimum spend, else the default table. */
export function tierCards(stored: readonly Row[], storeType: string): TierCard[] {
  if (stored.length === 0) return defaultTierCards(storeType);
  return stored.map(toTierCard).sort((a, b) => a.minSpend - b.minSpend);
}

export function toRewardCard(row: Row): RewardCard {
  return {
    id: text(row.id),
    label: text(row.label),
    pointsCost: numberOr(row.points_cost, 0),
    discountValue: numberOr(row.discount_value, 0),
    description: text(row.description),
    iconKey: text(row.icon_key) || 'tag',
    isActive: Number(row.is_active ?? 0) !== 0,
  };
}

/** Display only, never written: shown while the store has no active reward. */
export function fallbackRewards(symbol: string): RewardCard[] {
  return [
    { id: 'fallback-500-discount', label: `${symbol}500 Discount`, pointsCost: 500, discountValue: 500, description: `Get ${symbol}500 off your next purchase`, iconKey: 'tag', isActive: true },
    { id: 'fallback-1000-discount', label: `${symbol}1,000 Discount`, pointsCost: 900, discountValue: 1000, description: `Get ${symbol}1,000 off your next purchase`, iconKey: 'tag', isActive: true },
    { id: 'fallback-free-delivery', label: 'Free Delivery', pointsCost: 200, discountValue: 0, description: 'Free delivery on your next order', iconKey: 'truck', isActive: true },
  ];
}

export function rewardCards(stored: readonly Row[], symbol: string): RewardCard[] {
  const active = stored.map(toRewardCard).filter((r) => r.isActive);
  return active.length > 0 ? active : fallbackRewards(symbol);
}

export interface TierForm {
  name: string;
  minSpend: string;
  multiplier: string;
  color: string;
  benefits: string;
}

export type EditorResult = { ok: true; row: Row } | { ok: false; message: string };

const parsed = (typed: string): number | null => {
  if (typed.trim() === '') return null;
  const n = Number(typed.trim());
  return Number.isFinite(n) ? n : null;
};

/**
 * The tier row the editor writes. Spend below 0 is stored as 0 and a multiplier of 0 or less
 * as 1: a negative threshold or a multiplier that takes points away is never meant.
 */
export function tierToWrite(form: TierForm, userId: string | null, sortOrder: number): EditorResult {
  const name = form.name.trim();
  if (!name) return { ok: false, message: 'Tier name is required' };
  const spend = parsed(form.minSpend);
  const multiplier = parsed(form.multiplier);
  return {
    ok: true,
    row: {
      user_id: userId,
      name,
      min_spend: spend === null || spend < 0 ? 0 : spend,
      points_multiplier: multiplier === null || multiplier <= 0 ? 1 : multiplier,
      benefits: JSON.stringify(
        form.benefits
          .split(',')
          .map((b) => b.trim())
          .filter((b) => b.length > 0),
      ),
      color: form.color,
      sort_order: sortOrder,
    },
  };
}

export function tierFormOf(tier: TierCard | null): TierForm {
  if (!tier) return { name: '', minSpend: '', multiplier: '', color: 'bg-gray-400', benefits: '' };
  return { name: tier.name, minSpend: String(tier.minSpend), multiplier: String(tier.multiplier), color: tier.color, benefits: tier.benefits.join(', ') };
}

export interface RewardForm {
  label: string;
  pointsCost: string;
  discountValue: string;
  iconKey: string;
  description: string;
  isActive: boolean;
}

export function rewardToWrite(form: RewardForm, userId: string | null, sortOrder: number): EditorResult {
  const label = form.label.trim();
  if (!label) return { ok: false, message: 'Reward label is required' };
  return {
    ok: true,
    row: {
      user_id: userId,
      label,
      points_cost: parsed(form.pointsCost) ?? 0,
      discount_value: parsed(form.discountValue) ?? 0,
      description: form.description.trim(),
      icon_key: form.iconKey,
      is_active: form.isActive ? 1 : 0,
      sort_order: sortOrder,
    },
  };
}

export function rewardFormOf(reward: RewardCard | null): RewardForm {
  if (!reward) return { label: '', pointsCost: '', discountValue: '', iconKey: 'tag', description: '', isActive: true };
  return {
    label: reward.label,
    pointsCost: String(reward.pointsCost),
    discountValue: String(reward.discountValue),
    iconKey: reward.iconKey,
    description: reward.description,
    isActive: reward.isActive,
  };
}

/** The stored points per unit of currency, shown per 100 (1 for the default 0.01). */
export function earnRateShown(stored: unknown): string {
  const rate = numberOr(stored, 0.01);
  return String(Math.round(rate * 100 * 1e9) / 1e9);
}

/** The rate to store, or the refusal. */
export function parseEarnRate(typed: string): { ok: true; perCurrency: number } | { ok: false; message: string } {
  const value = parsed(typed);
  if (value === null || value < 0) return { ok: false, message: 'Enter a valid, non-negative earn rate.' };
  return { ok: true, perCurrency: value / 100 };
}
