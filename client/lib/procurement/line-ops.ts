// The purchase-order line rules the screens need on every keystroke, answered synchronously by
// the page's own copy of the core.
import { requirePureCore } from '../core/pure';
import { formatCurrency } from '../format/currency';
import type { PurchaseOrderItem, ReceiptLine } from './types';

const call = <T>(op: string, args: readonly unknown[]): T => requirePureCore().call<T>(op, args);

type Line = Record<string, unknown>;

/** Cost per base unit: the override when given, else the pack cost over units per bulk. */
export const resolveBaseUnitCost = (override: unknown, unitCost: unknown, unitsPerBulk: unknown): number =>
  call('resolveBaseUnitCost', [override ?? null, unitCost ?? null, unitsPerBulk ?? null]);

/** Units per pack a receipt converts with: the product's current pack size, else the line's, else 1. */
export const receivingUnitsPerBulk = (line: Line): number => call('receivingUnitsPerBulk', [line]);

/** Packs still to receive on an order line. */
export const outstandingBulkQuantity = (line: Line): number => call('outstandingBulkQuantity', [line]);

/** A typed money figure: blank stays blank, a negative becomes "0". */
export const clampMoneyInput = (text: string): string => call('clampMoneyInput', [text]);

/** A typed pack count held between 0 and the maximum. */
export const clampReceivedQuantity = (text: string, maximum: number): number => call('clampReceivedQuantity', [text, maximum]);

export const countSellingPriceOverrides = (lines: readonly Line[], products: readonly Line[]): number =>
  call('countSellingPriceOverrides', [lines, products]);

export interface CostOverride {
  productId: string;
  cost: number;
}

export const costOverriddenLines = (lines: readonly ReceiptLine[]): CostOverride[] => call('costOverriddenLines', [lines]);

/** A receipt line the check flagged, with the order line it matched (null when none did). */
export interface FlaggedReceiptLine {
  line: ReceiptLine;
  item: PurchaseOrderItem | null;
}

export const getReceiveZeroCostItems = (lines: readonly ReceiptLine[], orderLines: readonly Line[]): FlaggedReceiptLine[] =>
  call('getReceiveZeroCostItems', [lines, orderLines]);

export const getReceiveZeroSellingPriceItems = (lines: readonly ReceiptLine[], orderLines: readonly Line[]): FlaggedReceiptLine[] =>
  call('getReceiveZeroSellingPriceItems', [lines, orderLines]);

/** "Unchanged" without a current price, else the price in the store's money. */
export function sellingPricePlaceholder(currentPrice: number | null | undefined, currency?: string | null): string {
  return currentPrice === null || currentPrice === undefined ? 'Unchanged' : formatCurrency(currentPrice, currency);
}

export const formatProductNamesList = (names: readonly string[]): string => call('formatProductNamesList', [names]);

export const isReceivablePurchaseOrderStatus = (status: string | null | undefined): boolean =>
  call('isReceivablePurchaseOrderStatus', [status ?? null]);

/** "PO-" and the order id's first group in upper case. */
export const getPurchaseOrderDisplayNumber = (orderId: string): string => call('getPurchaseOrderDisplayNumber', [orderId]);

/** "Draft", "Sent", "Partially Received", "Received"; anything else as stored. */
export const getPurchaseOrderStatusLabel = (status: string): string => call('getPurchaseOrderStatusLabel', [status]);
