// The home-screen widget's snapshot, built from the cloud's fleet figures.
import type { WidgetSnapshot } from '../api/types';

interface Figures {
  today_sales_formatted?: unknown;
  low_stock_alerts?: unknown;
  expiring_items?: unknown;
}

const figures = (source: Figures) => ({
  todaySalesFormatted: source.today_sales_formatted,
  lowStockCount: source.low_stock_alerts,
  expiringCount: source.expiring_items,
});

export function linkedWidgetSnapshot(answer: WidgetSnapshot, now: number): string {
  return JSON.stringify({
    linked: true,
    updatedAtEpochMs: now,
    fleet: figures(answer.fleet as Figures),
    stores: (answer.stores ?? []).map((store) => ({ id: store.id, name: store.name, ...figures(store as Figures) })),
  });
}

export function unlinkedWidgetSnapshot(now: number): string {
  return JSON.stringify({ linked: false, updatedAtEpochMs: now });
}
