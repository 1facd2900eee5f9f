// The rows the procurement screens read and the receipt the receive panel sends.

export type PurchaseOrderStatus = 'pending' | 'sent' | 'partially_received' | 'received' | 'draft';
export type PurchaseOrderType = 'standard' | 'immediate';

/** A row of `getPurchaseOrders`, or the head of `getPurchaseOrderById`. */
export interface PurchaseOrder {
  id: string;
  supplier_id: string | null;
  ordered_by: string | null;
  status: PurchaseOrderStatus | string;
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

/** What one receipt says of one order line; every field but `po_item_id` may be left out. */
export interface ReceiptLine {
  po_item_id: string;
  product_id?: string;
  /** Bulk packs received now; absent means everything outstanding. */
  quantity?: number;
  /** Cost per base unit as typed; empty means the line's own cost. */
  cost_price?: string;
  /** New selling price per base unit as typed; empty means unchanged. */
  selling_price?: string;
  lot_number?: string;
  expiry_date?: string;
  /** The product's selling price when the panel opened, for the messages only. */
  current_selling_price?: number | null;
}

/** What `receivePurchaseOrder` answers; null when nothing was received. */
export type ReceiveOutcome = 'not_found' | 'already_received' | 'partially_received' | 'received' | null;

/** Receipts of this till that the cloud refused, as conflicts still open. */
export interface DroppedReceiptSignal {
  conflictIds: number[];
  lineCount: number;
  detectedAt: string;
}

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

/** A line of the order editor; immediate orders also carry the four delivery fields. */
export interface EditorLine {
  product_id: string;
  product_name?: string;
  bulk_unit?: string;
  bulk_quantity: number;
  units_per_bulk: number;
  unit_cost: number;
  subtotal?: number;
  selling_price?: number | string | null;
  cost_price_override?: number | string | null;
  lot_number?: string | null;
  expiry_date?: string | null;
  reprice?: boolean;
  [field: string]: unknown;
}

export interface OrderPayment {
  paymentStatus?: 'unpaid' | 'partial' | 'paid';
  amountPaid?: number;
  dueDate?: string | null;
}
