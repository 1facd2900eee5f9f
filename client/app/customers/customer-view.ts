// The customers page's view of its rows: the record each screen shows, the tier the page
// names, the overview figures and the directory's filters.
import type { Row } from '../../lib/core/operations';
import { genericFuzzySearch } from '../../lib/search';

export interface CustomerView {
  id: string;
  name: string;
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  address: string;
  joinDate: string;
  tier: string;
  points: number;
  totalSpent: number;
  lastVisit: string;
  visitCount: number;
  birthday: string;
  status: 'active' | 'inactive';
  outstanding_balance: number;
}

export interface TierThreshold {
  name: string;
  minSpend: number;
}

/** Shown while a store has no tiers of its own. */
export const BUILT_IN_TIERS: readonly TierThreshold[] = [
  { name: 'Platinum', minSpend: 500_000 },
  { name: 'Gold', minSpend: 300_000 },
  { name: 'Silver', minSpend: 100_000 },
  { name: 'Bronze', minSpend: 0 },
];

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));
const amount = (value: unknown): number => {
  const n = Number(value);
  return value === null || value === undefined || !Number.isFinite(n) ? 0 : n;
};

/** The stored tiers, else the built-in table, by minimum spend descending. */
export function tierThresholds(storedTiers: readonly Row[]): TierThreshold[] {
  const tiers = storedTiers.length > 0 ? storedTiers.map((t) => ({ name: text(t.name), minSpend: amount(t.min_spend) })) : [...BUILT_IN_TIERS];
  return tiers.sort((a, b) => b.minSpend - a.minSpend);
}

/** The first tier (highest threshold first) the customer reached; else the lowest tier; else Bronze. */
export function chooseTier(totalSpent: number, thresholds: readonly TierThreshold[]): string {
  const reached = thresholds.find((t) => t.minSpend <= totalSpent);
  if (reached) return reached.name;
  return thresholds.at(-1)?.name ?? 'Bronze';
}

function localToday(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function toCustomerView(row: Row, thresholds: readonly TierThreshold[], now = new Date()): CustomerView {
  const firstName = text(row.first_name);
  const lastName = text(row.last_name);
  const totalSpent = amount(row.total_spent);
  const created = text(row.created_at);
  const createdAt = created ? new Date(created) : null;
  return {
    id: text(row.id),
    name: `${firstName} ${lastName}`.trim(),
    firstName,
    lastName,
    email: text(row.email),
    phone: text(row.phone),
    address: text(row.address),
    joinDate: createdAt && !Number.isNaN(createdAt.getTime()) ? createdAt.toISOString().slice(0, 10) : localToday(now),
    tier: chooseTier(totalSpent, thresholds),
    points: amount(row.loyalty_points),
    totalSpent,
    lastVisit: text(row.last_visit),
    visitCount: amount(row.visit_count),
    birthday: text(row.date_of_birth),
    status: Number(row.is_active ?? 0) !== 0 ? 'active' : 'inactive',
    outstanding_balance: amount(row.outstanding_balance),
  };
}

export interface Segment {
  tier: string;
  count: number;
  percent: number;
}

export interface OverviewMetrics {
  totalCustomers: number;
  loyaltyMembers: number;
  totalPoints: number;
  avgPointsPerMember: number;
  segments: Segment[];
}

export function overviewMetrics(customers: readonly CustomerView[], thresholds: readonly TierThreshold[]): OverviewMetrics {
  const members = customers.filter((c) => c.points > 0);
  const totalPoints = customers.reduce((sum, c) => sum + c.points, 0);
  const total = customers.length;
  return {
    totalCustomers: total,
    loyaltyMembers: members.length,
    totalPoints,
    avgPointsPerMember: members.length > 0 ? Math.round(totalPoints / members.length) : 0,
    segments: thresholds.map(({ name }) => {
      const count = customers.filter((c) => c.tier === name).length;
      return { tier: name, count, percent: total > 0 ? Math.round((count / total) * 100) : 0 };
    }),
  };
}

export type DirectoryFilter = 'all' | 'debt' | 'loyalty';

export function filterCustomers(
  customers: readonly CustomerView[],
  options: { filter: DirectoryFilter; term: string; seesBalances: boolean },
): { results: CustomerView[]; isFuzzyFallback: boolean } {
  let listed = customers.filter((c) => {
    if (options.filter === 'debt') return options.seesBalances && c.outstanding_balance > 0;
    if (options.filter === 'loyalty') return c.points > 0;
    return true;
  });
  if (!options.term.trim()) return { results: listed, isFuzzyFallback: false };
  const searched = genericFuzzySearch(options.term, listed, ['name', 'email', 'phone']);
  listed = searched.results;
  return { results: listed, isFuzzyFallback: searched.isFuzzyFallback };
}

/** "{total} outstanding across {n} customer(s)", or null without debtors. */
export function debtSummary(customers: readonly CustomerView[], format: (n: number) => string): string | null {
  const debtors = customers.filter((c) => c.outstanding_balance > 0);
  if (debtors.length === 0) return null;
  const total = debtors.reduce((sum, c) => sum + c.outstanding_balance, 0);
  return `${format(total)} outstanding across ${debtors.length} ${debtors.length === 1 ? 'customer' : 'customers'}`;
}

/** The directory's contact cell: phone, else e-mail, else "No contact info". */
export function contactOf(customer: CustomerView): string {
  return customer.phone || customer.email || 'No contact info';
}

/** The contact column sorts by lower-case e-mail, else phone. */
export function contactSortKey(customer: CustomerView): string {
  return customer.email ? customer.email.toLowerCase() : customer.phone;
}

/** The activity list's items cell. */
export function itemsLabel(itemNames: unknown, itemCount: unknown): string {
  const names = text(itemNames)
    .split('||')
    .map((n) => n.trim())
    .filter((n) => n.length > 0);
  if (names.length > 0) return names.length > 2 ? `${names.slice(0, 2).join(', ')} +${names.length - 2} more` : names.join(', ');
  const count = amount(itemCount);
  return `${count} ${count === 1 ? 'item' : 'items'}`;
}

export type CustomerTab = 'overview' | 'directory' | 'activity' | 'loyalty';
export const CUSTOMER_TABS: readonly CustomerTab[] = ['overview', 'directory', 'activity', 'loyalty'];
export function isCustomerTab(value: unknown): value is CustomerTab {
  return typeof value === 'string' && (CUSTOMER_TABS as readonly string[]).includes(value);
}

export interface CustomerFormValues {
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  address: string;
  dateOfBirth: string;
  gender: '' | 'male' | 'female' | 'other';
  allergies: string;
  medicalConditions: string;
}

export const EMPTY_CUSTOMER_FORM: CustomerFormValues = {
  firstName: '',
  lastName: '',
  email: '',
  phone: '',
  address: '',
  dateOfBirth: '',
  gender: '',
  allergies: '',
  medicalConditions: '',
};

/** The new customers row (the core gives it its id): the entered values, active, stamped now. */
export function newCustomerRow(values: CustomerFormValues, nowIso: string): Row {
  return {
    first_name: values.firstName.trim(),
    last_name: values.lastName,
    email: values.email,
    phone: values.phone,
    address: values.address,
    date_of_birth: values.dateOfBirth || null,
    gender: values.gender,
    allergies: values.allergies,
    medical_conditions: values.medicalConditions,
    is_active: 1,
    created_at: nowIso,
    updated_at: nowIso,
  };
}

/** An edit writes exactly these six columns; gender and the medical details keep their values. */
export function customerEditChanges(values: CustomerFormValues): Row {
  return {
    first_name: values.firstName.trim(),
    last_name: values.lastName,
    email: values.email,
    phone: values.phone,
    address: values.address,
    date_of_birth: values.dateOfBirth || null,
  };
}
