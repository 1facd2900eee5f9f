// A card's category icon: the first keyword, longest first, that the lower-cased category name
// holds; the package for none.
import {
  Baby,
  Bandage,
  Bug,
  Citrus,
  CupSoda,
  Droplet,
  Ear,
  Eye,
  HeartPulse,
  Leaf,
  Package,
  Pill,
  ShieldPlus,
  ShoppingBasket,
  Sparkles,
  SprayCan,
  Syringe,
  Thermometer,
  Utensils,
  Wind,
  type LucideIcon,
} from 'lucide-react';

const KEYWORDS: readonly (readonly [string, LucideIcon])[] = [
  ['analges', Pill],
  ['antacid', Pill],
  ['pain', Pill],
  ['drug', Pill],
  ['antibiotic', ShieldPlus],
  ['vitamin', Citrus],
  ['supplement', Leaf],
  ['antiseptic', Droplet],
  ['disinfect', Droplet],
  ['hypertens', HeartPulse],
  ['cardio', HeartPulse],
  ['heart', HeartPulse],
  ['diabet', Syringe],
  ['injection', Syringe],
  ['malaria', Bug],
  ['cream', Sparkles],
  ['skin', Sparkles],
  ['derma', Sparkles],
  ['beauty', Sparkles],
  ['cosmetic', Sparkles],
  ['histamine', Wind],
  ['cough', Wind],
  ['cold', Wind],
  ['respirat', Wind],
  ['eye', Eye],
  ['ear', Ear],
  ['baby', Baby],
  ['first aid', Bandage],
  ['wound', Bandage],
  ['fever', Thermometer],
  ['beverage', CupSoda],
  ['drink', CupSoda],
  ['juice', CupSoda],
  ['grocery', ShoppingBasket],
  ['provision', ShoppingBasket],
  ['food', Utensils],
  ['clean', SprayCan],
  ['hygiene', SprayCan],
];

// Longest first; the sort is stable, so equal lengths keep the table's order.
const BY_LENGTH = [...KEYWORDS].sort((a, b) => b[0].length - a[0].length);
const cache = new Map<string, LucideIcon>();

export function categoryIcon(categoryName: string | null | undefined): LucideIcon {
  const name = (categoryName ?? '').toLowerCase();
  if (!name) return Package;
  let icon = cache.get(name);
  if (!icon) {
    icon = BY_LENGTH.find(([keyword]) => name.includes(keyword))?.[1] ?? Package;
    cache.set(name, icon);
  }
  return icon;
}
