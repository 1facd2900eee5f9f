// Typed calls of the core's pure rules through the page's pure core: the cart's lines and
// figures, the tender figures of the payment dialog and the receipt record of a stored sale.
import { requirePureCore } from './pure';

/** A line of the till's cart; fields the core does not know pass through untouched. */
export interface CartLine {
  id: string;
  name: string;
  quantity: number;
  unit_price: number;
  original_unit_price: number;
  subtotal: number;
  stock?: number | null;
  reorder_level?: number | null;
  cost_price?: number | null;
  item_type?: 'service' | string;
  is_spot_sourced?: boolean;
  sourcing_cost?: number | null;
  sourcing_payment_source?: SourcingPaymentSource;
  sourcing_partner?: string | null;
  product_id?: string;
  [field: string]: unknown;
}

export type SourcingPaymentSource = 'cash_drawer' | 'external';

export interface SpotSourcingConfig {
  isSpotSourced: true;
  sourcingCost?: number;
  paymentSource?: SourcingPaymentSource;
  partner?: string;
  quantity?: number;
  sellingPrice?: number;
}

export interface SpotSplit {
  isSplit: boolean;
  shelfQuantity: number;
  spotQuantity: number;
}

/** An entry of the point-of-sale product list. */
export interface PosProduct {
  id: string;
  name: string;
  unit_price: number;
  stock: number;
  reorder_level?: number | null;
  cost_price?: number | null;
  [field: string]: unknown;
}

export interface PosService {
  id: string;
  name: string;
  price: number;
  [field: string]: unknown;
}

export type DiscountType = 'fixed' | 'percentage';
export type PaymentMethod = 'cash' | 'card' | 'transfer' | 'credit' | 'mixed';
export type SplitMethod = Exclude<PaymentMethod, 'mixed'>;

export interface PaymentSplit {
  method: SplitMethod;
  amount: number;
  accountId?: string;
}

export interface CartFigures {
  subtotal: number;
  calculatedDiscount: number;
  tax: number;
  total: number;
}

export interface SplitShortage {
  isFullyCovered: boolean;
  totalSplitAmount: number;
  shortageAmount: number;
  changeDueAmount: number;
}

export interface ReceiptItem {
  id: string;
  name: string;
  quantity: number;
  unit_price: number;
  subtotal: number;
}

/** What a printed receipt, tax invoice or quote is laid out from. */
export interface ReceiptRecord {
  id: string;
  date: string;
  cashier?: string | null;
  items: ReceiptItem[];
  customer: { name: string; phone?: string | null } | null;
  subtotal: number;
  tax: number;
  discount: number;
  total: number;
  paymentMethod: string;
  paymentSplits?: PaymentSplit[];
  amountPaid: number;
  change: number;
}

const call = <T>(op: string, args: readonly unknown[]): T => requirePureCore().call<T>(op, args);

export const roundMoney = (amount: number): number => call('roundMoney', [amount]);

/** A line's subtotal at a unit price and quantity. */
export const lineSubtotal = (unitPrice: number, quantity: number): number => roundMoney(unitPrice * quantity);

/** The cart's figures: subtotal, discount, tax on what is left, total. */
export const cartFigures = (lines: readonly CartLine[], discount: number, discountType: DiscountType, vatPercentage: number): CartFigures =>
  call('calculateCartTotals', [lines, discount, discountType, vatPercentage]);

/** The lines with one line's unit price set (never below 0) and its subtotal recomputed. */
export const updateUnitPrice = (lines: readonly CartLine[], lineId: string, price: number): CartLine[] =>
  call('updateUnitPrice', [lines, lineId, price]);

/** Every line back at its list price (reseller mode off). */
export const restoreListPrices = (lines: readonly CartLine[]): CartLine[] => call('restoreListPrices', [lines]);

export const buildNewCartItem = (product: PosProduct, config?: SpotSourcingConfig | null): CartLine =>
  call('buildNewCartItem', config ? [product, config] : [product]);

export const applySpotSourcingConfig = (line: CartLine, config: SpotSourcingConfig): CartLine =>
  call('applySpotSourcingConfig', [line, config]);

export const buildNewServiceCartItem = (service: PosService, quantity = 1): CartLine =>
  call('buildNewServiceCartItem', [service, quantity]);

export const updateCartSpotSourcing = (
  lines: readonly CartLine[],
  lineId: string,
  config: SpotSourcingConfig | null,
  shelfStock: number,
  allowSaleWithoutStock: boolean,
  isResellerSale: boolean,
  split?: SpotSplit | null,
): { cart: CartLine[]; removedName?: string } =>
  call('updateCartSpotSourcing', [lines, lineId, config, shelfStock, allowSaleWithoutStock, isResellerSale, split ?? null]);

export const repriceCartFromCatalog = (
  lines: readonly CartLine[],
  products: readonly PosProduct[],
): { cart: CartLine[]; repricedNames: string[] } => call('repriceCartFromCatalog', [lines, products]);

export const parseEnabledPaymentMethods = (text: string | null | undefined): PaymentMethod[] =>
  call('parseEnabledPaymentMethods', [text ?? null]);

export const calculateMixedAmountPaid = (splits: readonly PaymentSplit[]): number => call('calculateMixedAmountPaid', [splits]);
export const calculateMixedChangeDue = (splits: readonly PaymentSplit[], total: number): number =>
  call('calculateMixedChangeDue', [splits, total]);
export const calculateMaxAllowedCreditSplit = (splits: readonly PaymentSplit[], total: number): number =>
  call('calculateMaxAllowedCreditSplit', [splits, total]);
export const calculateSplitShortage = (splits: readonly PaymentSplit[], total: number): SplitShortage =>
  call('calculateSplitShortage', [splits, total]);
/** `tendered` null when the text does not read as a number. */
export const calculateCashShortfall = (tendered: number | null, total: number): number =>
  call('calculateCashShortfall', [tendered, total]);
export const getQuickCashOptions = (total: number): number[] => call('getQuickCashOptions', [total]);

export const saleToReceiptTransaction = (sale: Record<string, unknown>, lines: readonly Record<string, unknown>[]): ReceiptRecord =>
  call('saleToReceiptTransaction', [sale, lines]);

export interface SpotSourcingEstimate {
  profit: number;
  /** Percent of the selling price; 0 when the price is 0. */
  margin: number;
}

/**
 * What sourcing `requested` units at `sellingPrice` earns, the outside ones bought at `cost`;
 * with a split, `shelfQuantity` of them leave the shelf at `startingCost`.
 */
export const estimateSpotSourcingProfit = (
  shelfPrice: number,
  startingCost: number,
  sellingPrice: number,
  cost: number,
  requested: number,
  shelfQuantity: number,
  split: boolean,
): SpotSourcingEstimate =>
  call('estimateSpotSourcingProfit', [shelfPrice, startingCost, sellingPrice, cost, requested, shelfQuantity, split]);

/** A medication of a prescription as the core stores it. */
export interface PrescriptionItemRow {
  product_name: string;
  strength?: string | null;
  quantity?: number | null;
  [field: string]: unknown;
}

/** Cart lines for the prescription's medications found among the products by name and strength. */
export const matchPrescriptionItems = (items: readonly PrescriptionItemRow[], products: readonly PosProduct[]): CartLine[] =>
  call('matchPrescriptionItems', [items, products]);
