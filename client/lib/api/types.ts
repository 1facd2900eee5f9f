// The answer fields the client relies on; the Parts that read them define the rest.

export interface CloudUser {
  id: string | number;
  name?: string;
  email?: string;
  role?: string;
  [field: string]: unknown;
}

export interface LoginAnswer {
  token: string;
  user: CloudUser;
}

export interface RegisterFields {
  first_name: string;
  last_name: string;
  email: string;
  username: string;
  pin: string;
  password: string;
  store_name: string;
  store_type: string;
  phone: string;
}

export interface RegisterAnswer {
  token: string;
  user: { id: string | number; [field: string]: unknown };
}

export interface RelinkCode {
  code: string;
  expires_at: string;
}

export interface Profile {
  id: string | number;
  store_id: string | null;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  phone: string | null;
  [field: string]: unknown;
}

export interface ProfileFields {
  first_name?: string;
  last_name?: string;
  phone?: string;
}

export interface CloudSession {
  id: string | number;
  name: string;
  user_agent: string | null;
  device_id: string | null;
  ip_address: string | null;
  last_used_at: string | null;
  created_at: string;
  is_current: boolean;
}

/** Push and pull answers; their fields are read by the sync engine. */
export type SyncAnswer = Record<string, unknown>;

export interface SyncCounts {
  success: boolean;
  counts: Record<string, number>;
}

export interface PeerFreshness {
  stale_devices: Array<{ device_label: string; minutes_behind: number }>;
}

export interface ReconcileAnswer {
  movements: unknown[];
  reconciled: number;
  checked: number;
}

export interface CloudStore {
  id: string;
  name: string;
  location?: string | null;
  store_type?: string | null;
  [field: string]: unknown;
}

export interface StoreSnapshot {
  today_sales_formatted: string;
  low_stock_alerts: number;
  expiring_items: number;
}

export interface WidgetSnapshot {
  fleet: StoreSnapshot;
  stores: Array<StoreSnapshot & { id: string; name: string }>;
}

export interface CloudNotification {
  id: string | number;
  type: string;
  title: string;
  description: string;
  time: string;
  link: string | null;
  isRead: boolean;
}
