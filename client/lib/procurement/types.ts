// The rows the procurement screens read; the lines and receipts they send are the core's types.
import type { PurchaseOrderPaymentStatus, PurchaseOrderStatus, PurchaseOrderType } from '../core/operations';

export type {
  DroppedReceiptSignal,
  PurchaseOrderLine as EditorLine,
  PurchaseOrderPaymentStatus,
  PurchaseOrderStatus,
  PurchaseOrderType,
  ReceiptLine,
} from '../core/operations';

/** A row of `getPurchaseOrders`, or the head of `getPurchaseOrderById`. */
export interface PurchaseOrder {
  id: string;
  supplier_id: string | null;
  ordered_by: string | null;
  /** Legacy rows may still hold `draft`. */
  status: PurchaseOrderStatus | 'draft' | string;
  type: PurchaseOrderType | string | null;
  payment_status: string | null;
  amount_paid: number | null;
  due_date: string | null;
  total_amount: number | null;
  notes: string | null;
  created_at: string | null;
  updated_at?: string | null;
  received_at: string | null;
  vendor_name: string;
  ordered_by_name: string | null;
  has_missing_expiry: number;
  [column: string]: unknown;
}

/** An order line joined to its product, as `getPurchaseOrderById` answers it. */
export interface PurchaseOrderItem {
  id: string;
  po_id: string;
  product_id: string;
  bulk_quantity: number;
  quantity_received: number | null;
  units_per_bulk: number | null;
  unit_cost: number;
  subtotal: number;
  selling_price: number | null;
  cost_price_override: number | null;
  lot_number: string | null;
  expiry_date: string | null;
  product_name: string | null;
  base_unit: string | null;
  bulk_unit: string | null;
  product_units_per_bulk: number | null;
  current_selling_price: number | null;
  category_name: string | null;
  current_cost_price: number | null;
  last_bought_price: number | null;
  [column: string]: unknown;
}

export interface PurchaseOrderWithItems extends PurchaseOrder {
  items: PurchaseOrderItem[];
}

/** What `receivePurchaseOrder` answers; null when nothing was received. */
export type ReceiveOutcome = 'not_found' | 'already_received' | 'partially_received' | 'received' | null;

/** A row of `getActiveSuppliersForPO`. */
export interface SupplierForPO {
  id: string;
  name: string;
}

/** A row of `getActiveProductsForPO`; `cost_price` is the cost hint. */
export interface ProductForPO {
  id: string;
  name: string;
  bulk_unit: string | null;
  base_unit: string | null;
  units_per_bulk: number | null;
  selling_price: number | null;
  generic_name: string | null;
  manufacturer: string | null;
  strength: string | null;
  dosage_form: string | null;
  reorder_level: number | null;
  barcode: string | null;
  cost_price: number;
  stock_quantity: number;
  [column: string]: unknown;
}

export interface OrderPayment {
  paymentStatus?: PurchaseOrderPaymentStatus;
  amountPaid?: number;
  dueDate?: string | null;
}
