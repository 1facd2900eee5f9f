// Query options and mutations of the purchase-order store. Each key names the tables its
// read depends on, so a receipt, a pull or an edit refreshes exactly what it changed.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCore, type CoreClient } from '../core';
import type { PurchaseOrderStatus } from '../core/operations';
import { queryKeys } from '../query';
import type {
  DroppedReceiptSignal,
  EditorLine,
  OrderPayment,
  ProductForPO,
  PurchaseOrder,
  PurchaseOrderWithItems,
  ReceiptLine,
  ReceiveOutcome,
  SupplierForPO,
} from './types';

/** Every live order of the store, newest first; only one orderer's when `orderedBy` is given. */
export const purchaseOrdersQuery = (core: CoreClient, orderedBy?: string | null) => ({
  ...queryKeys.purchaseOrders.all(orderedBy ?? 'all'),
  queryFn: async () => {
    const answer = await core.call('getPurchaseOrders', orderedBy ? [orderedBy] : []);
    return answer.data as unknown as PurchaseOrder[];
  },
});

/** One order with its lines; null when it is missing or deleted. */
export const purchaseOrderDetailQuery = (core: CoreClient, orderId: string) => ({
  ...queryKeys.purchaseOrders.detail(orderId),
  queryFn: async () => (await core.call('getPurchaseOrderById', [orderId])) as unknown as PurchaseOrderWithItems | null,
});

/** The order's lines for the dashboard's detail view. */
export const purchaseOrderDetailItemsQuery = (core: CoreClient, orderId: string) => ({
  ...queryKeys.purchaseOrders.detailItems(orderId),
  queryFn: () => core.call('getPurchaseOrderItemsForDetail', [orderId]),
});

/** Receipts against the order that the cloud refused; null when there are none. */
export const droppedReceiptSignalQuery = (core: CoreClient, orderId: string) => ({
  ...queryKeys.purchaseOrders.droppedReceiptSignal(orderId),
  queryFn: async () => (await core.call('getDroppedReceiptSignal', [orderId])) as unknown as DroppedReceiptSignal | null,
});

export const suppliersForPOQuery = (core: CoreClient) => ({
  ...queryKeys.procurement.suppliersForPO(),
  queryFn: async () => (await core.call('getActiveSuppliersForPO', [])) as unknown as SupplierForPO[],
});

export const productsForPOQuery = (core: CoreClient) => ({
  ...queryKeys.procurement.productsForPO(),
  queryFn: async () => (await core.call('getActiveProductsForPO', [])) as unknown as ProductForPO[],
});

export function usePurchaseOrders(orderedBy?: string | null) {
  const core = useCore();
  return useQuery(purchaseOrdersQuery(core, orderedBy));
}

export function usePurchaseOrder(orderId: string | null | undefined) {
  const core = useCore();
  return useQuery({ ...purchaseOrderDetailQuery(core, orderId ?? ''), enabled: Boolean(orderId) });
}

export function useDroppedReceiptSignal(orderId: string | null | undefined) {
  const core = useCore();
  return useQuery({ ...droppedReceiptSignalQuery(core, orderId ?? ''), enabled: Boolean(orderId) });
}

/** The editor's suppliers and products. */
export function useProcurementData() {
  const core = useCore();
  const suppliers = useQuery(suppliersForPOQuery(core));
  const products = useQuery(productsForPOQuery(core));
  return { suppliers, products };
}

const linesArg = (lines: readonly EditorLine[]) => [...lines];
const paymentArgs = ({ paymentStatus = 'unpaid', amountPaid = 0, dueDate = null }: OrderPayment) =>
  [paymentStatus, amountPaid, dueDate] as const;

export interface NewOrder extends OrderPayment {
  supplierId: string | null;
  notes: string | null;
  lines: readonly EditorLine[];
  type?: 'standard' | 'immediate';
}

export function useCreatePurchaseOrderMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: (order: NewOrder) =>
      core.call('createPurchaseOrder', [
        order.supplierId, order.notes, linesArg(order.lines), ...paymentArgs(order), order.type ?? 'standard',
      ]),
  });
}

export function useCreateAndReceivePurchaseOrderMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: (order: Omit<NewOrder, 'type'>) =>
      core.call('createAndReceivePurchaseOrder', [order.supplierId, order.notes, linesArg(order.lines), ...paymentArgs(order)]),
  });
}

export function useUpdatePurchaseOrderMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: (order: Omit<NewOrder, 'type'> & { id: string }) =>
      core.call('updatePurchaseOrder', [order.id, order.supplierId, order.notes, linesArg(order.lines), ...paymentArgs(order)]),
  });
}

export function useUpdatePurchaseOrderStatusMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: ({ id, status }: { id: string; status: PurchaseOrderStatus }) => core.call('updatePurchaseOrderStatus', [id, status]),
  });
}

export function useDeletePurchaseOrderMutation() {
  const core = useCore();
  return useMutation({ mutationFn: (id: string) => core.call('deletePurchaseOrder', [id]) });
}

export function useReceivePurchaseOrderMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: async ({ orderId, lines }: { orderId: string; lines?: readonly ReceiptLine[] }) =>
      (await core.call('receivePurchaseOrder', lines ? [orderId, [...lines]] : [orderId])) as ReceiveOutcome,
  });
}

/** Marks the signal's conflicts settled and reads the signal again. */
export function useDismissDroppedReceiptSignalMutation(orderId: string) {
  const core = useCore();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (signal: DroppedReceiptSignal) => core.call('dismissDroppedReceiptSignal', [signal.conflictIds]),
    onSettled: () => queryClient.invalidateQueries({ queryKey: queryKeys.purchaseOrders.droppedReceiptSignal(orderId).queryKey }),
  });
}
