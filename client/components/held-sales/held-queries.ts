import { useQuery } from '@tanstack/react-query';
import { format } from 'date-fns';
import { useCore } from '../../lib/core';
import type { CartLine } from '../../lib/core/pure-ops';
import { queryKeys } from '../../lib/query';

export function useHeldTransactions(enabled: boolean) {
  const core = useCore();
  return useQuery({ ...queryKeys.heldTransactions.all(), queryFn: () => core.call('getHeldTransactions', []), enabled });
}

export function useHeldTransactionCount() {
  const core = useCore();
  return useQuery({ ...queryKeys.heldTransactions.count(), queryFn: () => core.call('getHeldTransactionCount', []) });
}

/** The header's count: "99+" above 99. */
export const heldCountLabel = (count: number): string => (count > 99 ? '99+' : String(count));

/** The held lines, or none when `items_json` does not parse as a list. */
export function heldLines(itemsJson: unknown): CartLine[] {
  if (typeof itemsJson !== 'string') return Array.isArray(itemsJson) ? (itemsJson as CartLine[]) : [];
  try {
    const parsed: unknown = JSON.parse(itemsJson);
    return Array.isArray(parsed) ? (parsed.filter((line) => typeof line === 'object' && line !== null) as CartLine[]) : [];
  } catch {
    return [];
  }
}

export function heldAt(createdAt: unknown): string {
  const when = typeof createdAt === 'string' && createdAt ? new Date(createdAt) : null;
  return when && !Number.isNaN(when.getTime()) ? format(when, 'dd/MM/yyyy HH:mm') : 'Unknown time';
}
