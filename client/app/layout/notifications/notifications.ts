// The cloud's broadcasts and notifications: the two polled queries, the bell's item list and
// the device-local read list of broadcasts, kept per store.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { apiClient } from '../../../lib/api/client';
import type { CloudNotification } from '../../../lib/api/types';
import { useAuth } from '../../../lib/auth';
import { queryKeys } from '../../../lib/query';
import { readKey } from '../../../lib/storage/keys';
import { useStore } from '../../../lib/store';

export const BROADCAST_POLL_MS = 120_000;
export const NOTIFICATION_POLL_MS = 60_000;
export const READ_BROADCASTS_PREFIX = 'tavimor.readBroadcastIds.';

export interface Broadcast {
  id: string;
  type: string;
  title: string;
  message: string;
}

export interface BellItem {
  id: string;
  type: string;
  title: string;
  description: string;
  time: string;
  link: string | null;
  isRead: boolean;
  category: 'broadcast' | 'notification';
  /** The cloud's own id of a notification. */
  sourceId?: string | number;
}

const text = (value: unknown) => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));

/** Only a successful answer with an array counts; anything else is an empty list. */
export function broadcastsFrom(answer: unknown): Broadcast[] {
  if (typeof answer !== 'object' || answer === null) return [];
  const { success, data } = answer as { success?: unknown; data?: unknown };
  if (success !== true || !Array.isArray(data)) return [];
  return data
    .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null)
    .map((entry) => ({ id: text(entry.id), type: text(entry.type), title: text(entry.title), message: text(entry.message) }));
}

export function notificationsFrom(answer: unknown): CloudNotification[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null)
    .map((entry) => ({
      id: typeof entry.id === 'number' ? entry.id : text(entry.id),
      type: text(entry.type),
      title: text(entry.title),
      description: text(entry.description),
      time: text(entry.time),
      link: typeof entry.link === 'string' ? entry.link : null,
      isRead: entry.isRead === true,
    }));
}

export const isUrgent = (type: string) => type === 'danger' || type === 'warning';

export function bellItems(broadcasts: readonly Broadcast[], notifications: readonly CloudNotification[], readIds: readonly string[]): BellItem[] {
  const fromBroadcasts = broadcasts
    .filter((broadcast) => !isUrgent(broadcast.type))
    .map((broadcast): BellItem => {
      const id = `broadcast-${broadcast.id}`;
      return {
        id,
        type: broadcast.type,
        title: broadcast.title,
        description: broadcast.message,
        time: 'System Broadcast',
        link: null,
        isRead: readIds.includes(id),
        category: 'broadcast',
      };
    });
  const fromCloud = notifications.map(
    (notification): BellItem => ({
      id: `notification-${notification.id}`,
      sourceId: notification.id,
      type: notification.type,
      title: notification.title,
      description: notification.description,
      time: notification.time,
      link: notification.link,
      isRead: notification.isRead,
      category: 'notification',
    }),
  );
  return [...fromBroadcasts, ...fromCloud];
}

export function readBroadcastIds(storeId: string | null): string[] {
  if (!storeId) return [];
  const stored = readKey(READ_BROADCASTS_PREFIX + storeId);
  if (stored === null) return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export function markBroadcastRead(storeId: string | null, id: string): string[] {
  const current = readBroadcastIds(storeId);
  if (!storeId || current.includes(id)) return current;
  const next = [...current, id];
  try {
    localStorage.setItem(READ_BROADCASTS_PREFIX + storeId, JSON.stringify(next));
  } catch (error) {
    console.error('Failed to persist read broadcast id', error);
  }
  return next;
}

/** Whether the bell opens the online-order dialog for this item. */
export function opensOnlineOrder(item: Pick<BellItem, 'type' | 'title'>): boolean {
  return item.type === 'online_order' || item.title.includes('Online Order');
}

/** The broadcasts shared by the bell and the banner, polled while a layout page is shown. */
export function useBroadcasts(): Broadcast[] {
  const { activeStoreId } = useStore();
  const query = useQuery({
    ...queryKeys.broadcasts.all(activeStoreId),
    queryFn: async () => broadcastsFrom(await apiClient.getBroadcasts(activeStoreId)),
    refetchInterval: BROADCAST_POLL_MS,
    retry: false,
  });
  return query.data ?? [];
}

/** The account's cloud notifications, only while someone is signed in on a linked till. */
export function useCloudNotifications() {
  const { isAuthenticated, isCloudLinked } = useAuth();
  const { activeStoreId } = useStore();
  const queryClient = useQueryClient();
  const key = queryKeys.notifications.all(activeStoreId);
  const query = useQuery({
    ...key,
    queryFn: async () => notificationsFrom(await apiClient.getNotifications()),
    enabled: isAuthenticated && isCloudLinked,
    refetchInterval: NOTIFICATION_POLL_MS,
    retry: false,
  });
  const markRead = (id: string | number) => {
    queryClient.setQueryData<CloudNotification[]>(key.queryKey, (list) => list?.map((entry) => (entry.id === id ? { ...entry, isRead: true } : entry)));
    void apiClient.markNotificationRead(id).catch((error: unknown) => console.error('Failed to mark notification read', error));
  };
  return { notifications: query.data ?? [], markRead };
}
