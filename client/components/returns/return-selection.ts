// The cashier's picks in the return dialog, and the request they make. Quantities stay whole
// and inside what is left of each line; the refund itself is the core's.
import type { ReturnRequest, Row } from '../../lib/core/operations';

export const DISCARD_REASONS = ['Damaged / Broken', 'Opened / Unsealed', 'Expired / Degraded', 'Defective'] as const;

export interface LinePick {
  quantity: number;
  discard: number;
  discardReason: string;
}

export interface ReturnPicks {
  lines: Record<string, LinePick>;
  services: Record<string, number>;
}

export const NO_PICKS: ReturnPicks = { lines: {}, services: {} };

export const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
};

/** Units of a sale line or service not yet returned. */
export const remainingUnits = (line: Row): number => Math.max(0, num(line.quantity) - num(line.returned_quantity));

/** A whole number inside 0…max (or min…max); an unreadable entry reads as `min`. */
export function clampWhole(value: unknown, min: number, max: number): number {
  const n = Math.floor(num(value));
  return Math.min(Math.max(n, min), Math.max(min, max));
}

/** Ticking a line starts it at every unit left, nothing discarded. */
export function toggleLine(picks: ReturnPicks, line: Row, on: boolean): ReturnPicks {
  const id = String(line.id);
  const lines = { ...picks.lines };
  if (on) lines[id] = { quantity: remainingUnits(line), discard: 0, discardReason: DISCARD_REASONS[0] };
  else delete lines[id];
  return { ...picks, lines };
}

/** Lowering the return quantity lowers the discards to fit. */
export function setLineQuantity(picks: ReturnPicks, line: Row, value: unknown): ReturnPicks {
  const id = String(line.id);
  const pick = picks.lines[id];
  if (!pick) return picks;
  const quantity = clampWhole(value, 1, remainingUnits(line));
  return { ...picks, lines: { ...picks.lines, [id]: { ...pick, quantity, discard: Math.min(pick.discard, quantity) } } };
}

export function setLineDiscard(picks: ReturnPicks, lineId: string, value: unknown): ReturnPicks {
  const pick = picks.lines[lineId];
  if (!pick) return picks;
  return { ...picks, lines: { ...picks.lines, [lineId]: { ...pick, discard: clampWhole(value, 0, pick.quantity) } } };
}

export function setLineDiscardReason(picks: ReturnPicks, lineId: string, reason: string): ReturnPicks {
  const pick = picks.lines[lineId];
  if (!pick) return picks;
  return { ...picks, lines: { ...picks.lines, [lineId]: { ...pick, discardReason: reason } } };
}

export function toggleService(picks: ReturnPicks, service: Row, on: boolean): ReturnPicks {
  const services = { ...picks.services };
  if (on) services[String(service.id)] = Math.max(1, remainingUnits(service));
  else delete services[String(service.id)];
  return { ...picks, services };
}

export function setServiceQuantity(picks: ReturnPicks, service: Row, value: unknown): ReturnPicks {
  const id = String(service.id);
  if (picks.services[id] === undefined) return picks;
  return { ...picks, services: { ...picks.services, [id]: clampWhole(value, 1, remainingUnits(service)) } };
}

export const hasPicks = (picks: ReturnPicks): boolean => Object.keys(picks.lines).length > 0 || Object.keys(picks.services).length > 0;

export function buildReturnRequest(picks: ReturnPicks, reason: string): ReturnRequest {
  return {
    items: Object.entries(picks.lines).map(([saleItemId, pick]) => ({
      saleItemId,
      returnQuantity: pick.quantity,
      discardQuantity: pick.discard,
      discardReason: pick.discard > 0 ? pick.discardReason : null,
    })),
    services: Object.entries(picks.services).map(([saleServiceId, quantity]) => ({ saleServiceId, quantity, reason: null })),
    reason: reason.trim(),
  };
}

/** Products of the sale that were sourced outside, from its stored payment details. */
export function spotSourcedProductIds(paymentDetails: unknown): Set<string> {
  let details = paymentDetails;
  if (typeof details === 'string') {
    try {
      details = JSON.parse(details);
    } catch {
      return new Set();
    }
  }
  const entries = details && typeof details === 'object' ? (details as { spot_sourcing?: unknown }).spot_sourcing : null;
  if (!Array.isArray(entries)) return new Set();
  return new Set(entries.map((entry) => String((entry as Row)?.product_id ?? '')).filter(Boolean));
}

/** The receipt's number, else the first 8 characters of the sale id in upper case. */
export function receiptNumberOf(sale: Row): string {
  const number = typeof sale.receipt_number === 'string' ? sale.receipt_number.trim() : '';
  return number || String(sale.id ?? '').slice(0, 8).toUpperCase();
}
