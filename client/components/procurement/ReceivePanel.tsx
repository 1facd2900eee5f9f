import { useQueryClient } from '@tanstack/react-query';
import { Info, Pencil } from 'lucide-react';
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { useHasPermission } from '../../lib/auth';
import { useCore } from '../../lib/core';
import { errorDescription } from '../../lib/format/text';
import {
  clampMoneyInput,
  clampReceivedQuantity,
  costOverriddenLines,
  notifySellingPriceUpdates,
  getPurchaseOrderDisplayNumber,
  receivingUnitsPerBulk,
  resolveBaseUnitCost,
  sellingPricePlaceholder,
  useLineRulesReady,
  useReceivePurchaseOrderMutation,
  type CostOverride,
  type PurchaseOrderItem,
  type PurchaseOrderWithItems,
  type ReceiptLine,
  type ReceiveOutcome,
} from '../../lib/procurement';
import { invalidateTables } from '../../lib/query';
import { useDisplayName, useFormatCurrency, useMediaQuery } from '../../lib/ui';
import { Button, ConfirmDialog, DatePickerInput, HintTooltip, Input, PageSpinner } from '../ui';
import { DroppedReceiptWarning } from './DroppedReceiptWarning';
import { EditCategoryDialog, type CategoryTarget } from './EditCategoryDialog';
import { OwedSettlementNotice, type DeliveredUnits } from './OwedSettlementNotice';
import {
  AVG_COST_NOTE_MANY,
  buildReceiptLines,
  countPriceChanges,
  nothingReceivedMessage,
  receiptToSend,
  reviewReceipt,
  singleCostNote,
  type DraftReceiptLine,
  type ReceiptReview,
} from './receipt-lines';

const TABLE_QUERY = '(min-width: 640px)';
const EXPIRY_YEARS_AHEAD = 15;

export interface ReceivePanelProps {
  order: PurchaseOrderWithItems;
  /** Back to the order's details: after every outcome but an error, and on "Cancel". */
  onClose: () => void;
  /** Told the outcome of each receipt that ran. */
  onReceived?: (outcome: ReceiveOutcome) => void;
}

type Editable = 'cost_price' | 'selling_price' | 'lot_number' | 'expiry_date';

const packName = (item: PurchaseOrderItem) => item.bulk_unit || 'Carton';
const baseName = (item: PurchaseOrderItem) => item.base_unit || 'unit';

/** Receives an order: quantities, costs, prices, lots and expiry per line, checked before it runs. */
export function ReceivePanel(props: ReceivePanelProps) {
  const ready = useLineRulesReady();
  if (!ready) return <PageSpinner />;
  return <ReceivePanelBody {...props} />;
}

function ReceivePanelBody({ order, onClose, onReceived }: ReceivePanelProps) {
  const core = useCore();
  const queryClient = useQueryClient();
  const display = useDisplayName();
  const money = useFormatCurrency();
  const wide = useMediaQuery(TABLE_QUERY);
  const canEditCategory = useHasPermission('manage_products');
  const receive = useReceivePurchaseOrderMutation();
  const [receipt, setReceipt] = useState(() => ({ orderId: order.id, lines: buildReceiptLines(order) }));
  const [review, setReview] = useState<ReceiptReview | null>(null);
  const [categoryTarget, setCategoryTarget] = useState<CategoryTarget | null>(null);
  const [receiving, setReceiving] = useState(false);
  // One receipt at a time, however fast the button is pressed again.
  const running = useRef(false);

  // Another order picked while the panel is open starts a fresh receipt; a refetch of the same
  // order keeps what was typed.
  if (receipt.orderId !== order.id) {
    setReceipt({ orderId: order.id, lines: buildReceiptLines(order) });
    setReview(null);
  }
  const lines = receipt.orderId === order.id ? receipt.lines : buildReceiptLines(order);
  const setLines = (change: (current: DraftReceiptLine[]) => DraftReceiptLine[]) =>
    setReceipt((current) => ({ ...current, lines: change(current.lines) }));

  const itemsById = useMemo(() => new Map(order.items.map((item) => [item.id, item])), [order.items]);
  const deliveries = useMemo<DeliveredUnits[]>(
    () =>
      lines.flatMap((line) => {
        const item = itemsById.get(line.po_item_id);
        return item ? [{ productId: item.product_id, productName: item.product_name, units: line.quantity * receivingUnitsPerBulk(item) }] : [];
      }),
    [lines, itemsById],
  );

  const setField = (index: number, field: Editable, value: string) =>
    setLines((current) => current.map((line, i) => (i === index ? { ...line, [field]: value } : line)));
  const setQuantity = (index: number, text: string, outstanding: number) =>
    setLines((current) => current.map((line, i) => (i === index ? { ...line, quantity: clampReceivedQuantity(text, outstanding) } : line)));

  const refreshList = () => invalidateTables(queryClient, ['purchase_orders', 'purchase_order_items']);

  async function reportCost(sent: readonly ReceiptLine[]) {
    const costed = costOverriddenLines(sent);
    if (costed.length === 0) return;
    if (costed.length > 1) {
      toast.info(`Cost recorded for ${costed.length} items`, { description: AVG_COST_NOTE_MANY });
      return;
    }
    const only = costed[0] as CostOverride;
    let average: number | null = null;
    try {
      average = await core.call('getAverageCostPrice', [only.productId]);
    } catch {
      average = null;
    }
    const averageText = typeof average === 'number' && Number.isFinite(average) ? money(average) : null;
    toast.info(`Cost recorded at ${money(only.cost)} for 1 item`, { description: singleCostNote(averageText) });
  }

  async function runReceipt() {
    if (running.current) return;
    running.current = true;
    setReceiving(true);
    const sent = receiptToSend(lines);
    const release = () => {
      running.current = false;
      setReceiving(false);
    };
    let outcome: ReceiveOutcome;
    try {
      outcome = await receive.mutateAsync({ orderId: order.id, lines: sent });
    } catch (error) {
      toast.error("Couldn't receive this order", { description: errorDescription(error) });
      release();
      return;
    }
    // Still guarded while the messages are worked out, so the same receipt cannot start twice.
    await announce(outcome, sent);
    void refreshList();
    onReceived?.(outcome);
    onClose();
    release();
  }

  async function announce(outcome: ReceiveOutcome, sent: readonly ReceiptLine[]) {
    if (outcome === 'already_received') {
      toast.info('This order was already received, so nothing changed.');
      return;
    }
    if (outcome === 'not_found') {
      toast.error("Couldn't find this order", { description: 'It may have been deleted on another device.' });
      return;
    }
    const priceChanges = countPriceChanges(sent);
    if (outcome === null) {
      toast.info(nothingReceivedMessage(priceChanges));
      return;
    }
    toast.success(outcome === 'received' ? 'Order received and stock updated!' : 'Partial receipt recorded, the outstanding balance is still open.');
    notifySellingPriceUpdates(priceChanges);
    await reportCost(sent);
  }

  function confirm() {
    if (running.current) return;
    const check = reviewReceipt(receiptToSend(lines), order.items, display);
    if (check) setReview(check);
    else void runReceipt();
  }

  const vendor = order.vendor_name;
  return (
    <section aria-labelledby="receive-goods-title" data-testid="receive-panel" className="grid gap-4">
      <header className="grid gap-1">
        <h2 id="receive-goods-title" className="font-display text-lg font-semibold">
          Receive Goods
        </h2>
        <p className="text-sm text-muted-foreground" data-testid="receive-order">
          {getPurchaseOrderDisplayNumber(order.id)} · {vendor}
        </p>
        <p className="text-sm text-muted-foreground">
          Confirm the quantities received and provide the batch/lot numbers and expiry dates for each item.
        </p>
      </header>

      <DroppedReceiptWarning orderId={order.id} />

      {order.items.length === 0 ? (
        <p className="rounded-xl border border-dashed border-border p-6 text-center text-sm text-muted-foreground">No items on this order</p>
      ) : wide ? (
        <ReceiveTable lines={lines} itemsById={itemsById} ui={{ setField, setQuantity, onCategory: canEditCategory ? setCategoryTarget : null }} />
      ) : (
        <ReceiveCards lines={lines} itemsById={itemsById} ui={{ setField, setQuantity, onCategory: canEditCategory ? setCategoryTarget : null }} />
      )}

      <OwedSettlementNotice deliveries={deliveries} />

      <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
        <Button variant="outline" onClick={onClose} disabled={receiving}>
          Cancel
        </Button>
        <Button onClick={confirm} disabled={receiving} aria-busy={receiving} data-testid="confirm-receive">
          {receiving ? 'Receiving...' : 'Confirm & Receive'}
        </Button>
      </div>

      <ConfirmDialog
        open={review !== null}
        onOpenChange={(open) => !open && setReview(null)}
        title={review?.title ?? ''}
        description={review ? <ReviewLines review={review} /> : undefined}
        cancelLabel="Go Back"
        confirmLabel="Proceed Anyway"
        variant="default"
        onConfirm={() => {
          setReview(null);
          void runReceipt();
        }}
      />
      <EditCategoryDialog target={categoryTarget} onClose={() => setCategoryTarget(null)} />
    </section>
  );
}

function ReviewLines({ review }: { review: ReceiptReview }) {
  return (
    <div className="grid gap-2" data-testid="receipt-review">
      {review.missingExpiry ? <p>Some items are missing an expiry date. They will be marked with a warning badge.</p> : null}
      {review.zeroCostNames ? (
        <p>
          <span className="font-semibold text-foreground">Zero Cost Price (₦0):</span> {review.zeroCostNames}. Stock will enter inventory without a
          purchase cost.
        </p>
      ) : null}
      {review.zeroSellingPriceNames ? (
        <p>
          <span className="font-semibold text-foreground">Zero Selling Price (₦0):</span> {review.zeroSellingPriceNames}. Products will be sold for
          free (₦0).
        </p>
      ) : null}
      <p>Are you sure you want to proceed?</p>
    </div>
  );
}

interface LineHandlers {
  setField: (index: number, field: Editable, value: string) => void;
  setQuantity: (index: number, text: string, outstanding: number) => void;
  onCategory: ((target: CategoryTarget) => void) | null;
}

interface LinesProps {
  lines: readonly DraftReceiptLine[];
  itemsById: ReadonlyMap<string, PurchaseOrderItem>;
  ui: LineHandlers;
}

/** The figures every layout shows for one line. */
function useLineFacts() {
  const money = useFormatCurrency();
  return (item: PurchaseOrderItem) => {
    const received = Math.max(0, Number(item.quantity_received) || 0);
    const outstanding = Math.max(0, item.bulk_quantity - received);
    const baseCost = money(resolveBaseUnitCost(null, item.unit_cost, receivingUnitsPerBulk(item)));
    const lastBought = item.last_bought_price ? money(item.last_bought_price) : null;
    return { received, outstanding, baseCost, lastBought, priceHint: sellingPricePlaceholder(item.current_selling_price) };
  };
}

function ProductLabel({ item, onCategory }: { item: PurchaseOrderItem; onCategory: LineHandlers['onCategory'] }) {
  const display = useDisplayName();
  return (
    <div className="flex min-w-0 items-center gap-1">
      <span className="min-w-0 truncate font-medium">{display(item.product_name)}</span>
      {onCategory ? (
        <Button
          variant="ghost"
          size="icon"
          className="size-7 shrink-0"
          aria-label={`Edit category of ${display(item.product_name)}`}
          onClick={() => onCategory({ productId: item.product_id, productName: item.product_name, categoryName: item.category_name })}
        >
          <Pencil className="size-3.5" />
        </Button>
      ) : null}
    </div>
  );
}

const expiryToYear = () => new Date().getFullYear() + EXPIRY_YEARS_AHEAD;

/** The editable fields of one line, placed by the table or the card. */
function lineInputs({ line, index, item, ui, facts, costPlaceholder }: {
  line: DraftReceiptLine;
  index: number;
  item: PurchaseOrderItem;
  ui: LineHandlers;
  facts: ReturnType<ReturnType<typeof useLineFacts>>;
  costPlaceholder: string;
}) {
  const name = item.product_name ?? 'item';
  return {
    quantity: (
      <Input
        type="number"
        inputMode="numeric"
        min={0}
        max={facts.outstanding}
        step={1}
        value={String(line.quantity)}
        aria-label={`Received quantity of ${name}`}
        data-field="quantity"
        onChange={(event) => ui.setQuantity(index, event.target.value, facts.outstanding)}
      />
    ),
    cost: (
      <Input
        type="number"
        inputMode="decimal"
        min={0}
        step="0.01"
        value={line.cost_price}
        placeholder={costPlaceholder}
        title={costPlaceholder}
        aria-label={`Cost per base unit of ${name}`}
        data-field="cost_price"
        onChange={(event) => ui.setField(index, 'cost_price', clampMoneyInput(event.target.value))}
      />
    ),
    price: (
      <Input
        type="number"
        inputMode="decimal"
        min={0}
        step="0.01"
        value={line.selling_price}
        placeholder={facts.priceHint}
        aria-label={`New selling price of ${name}`}
        data-field="selling_price"
        onChange={(event) => ui.setField(index, 'selling_price', clampMoneyInput(event.target.value))}
      />
    ),
    lot: (
      <Input
        value={line.lot_number}
        placeholder="e.g. BATCH-123"
        aria-label={`Lot or batch number of ${name}`}
        data-field="lot_number"
        onChange={(event) => ui.setField(index, 'lot_number', event.target.value)}
      />
    ),
    expiry: (
      <DatePickerInput
        value={line.expiry_date}
        onChange={(value) => ui.setField(index, 'expiry_date', value)}
        disablePast
        toYear={expiryToYear()}
        aria-label={`Expiry date of ${name}`}
      />
    ),
  } satisfies Record<string, ReactNode>;
}

function ReceiveTable({ lines, itemsById, ui }: LinesProps) {
  const facts = useLineFacts();
  return (
    <div className="overflow-x-auto rounded-xl border border-border">
      <table className="w-full min-w-[960px] text-sm" data-testid="receive-table">
        <thead className="bg-muted/50 text-left text-xs font-medium text-muted-foreground">
          <tr>
            <th className="px-3 py-2">Item</th>
            <th className="px-3 py-2">Ordered</th>
            <th className="w-24 px-3 py-2">Received Qty</th>
            <th className="w-40 px-3 py-2">Cost / Base Unit</th>
            <th className="w-36 px-3 py-2">New Selling Price</th>
            <th className="w-36 px-3 py-2">Batch #</th>
            <th className="w-44 px-3 py-2">Expiry</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((line, index) => {
            const item = itemsById.get(line.po_item_id);
            if (!item) return null;
            const fact = facts(item);
            const placeholder = fact.lastBought ? `${fact.baseCost} · last ${fact.lastBought}` : fact.baseCost;
            const inputs = lineInputs({ line, index, item, ui, facts: fact, costPlaceholder: placeholder });
            return (
              <tr key={line.po_item_id} data-line-id={line.po_item_id} className="border-t border-border align-middle">
                <td className="max-w-56 px-3 py-2">
                  <ProductLabel item={item} onCategory={ui.onCategory} />
                </td>
                <td className="px-3 py-2 whitespace-nowrap">
                  {item.bulk_quantity}
                  {fact.received > 0 ? <span className="text-muted-foreground"> (-{fact.received})</span> : null}
                </td>
                <td className="px-3 py-2">{inputs.quantity}</td>
                <td className="px-3 py-2">{inputs.cost}</td>
                <td className="px-3 py-2">{inputs.price}</td>
                <td className="px-3 py-2">{inputs.lot}</td>
                <td className="px-3 py-2">{inputs.expiry}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function Field({ label, children, hint }: { label: ReactNode; children: ReactNode; hint?: ReactNode }) {
  return (
    <div className="grid gap-1 text-sm">
      <span className="font-medium">{label}</span>
      {children}
      {hint ? <span className="text-xs text-muted-foreground">{hint}</span> : null}
    </div>
  );
}

function ReceiveCards({ lines, itemsById, ui }: LinesProps) {
  const facts = useLineFacts();
  const money = useFormatCurrency();
  return (
    <ul className="grid gap-3" data-testid="receive-cards">
      {lines.map((line, index) => {
        const item = itemsById.get(line.po_item_id);
        if (!item) return null;
        const fact = facts(item);
        const pack = packName(item);
        const inputs = lineInputs({ line, index, item, ui, facts: fact, costPlaceholder: fact.baseCost });
        const baseUnits = receivingUnitsPerBulk(item) * line.quantity;
        return (
          <li key={line.po_item_id} data-line-id={line.po_item_id} className="grid gap-3 rounded-xl border border-border bg-card p-3">
            <div className="grid gap-0.5">
              <ProductLabel item={item} onCategory={ui.onCategory} />
              <p className="text-xs text-muted-foreground">
                Ordered: {item.bulk_quantity} {pack}(s) @ {money(item.unit_cost)}/{pack}
              </p>
              {fact.received > 0 ? (
                <p className="text-xs text-muted-foreground">
                  Already received: {fact.received} · outstanding: {fact.outstanding}
                </p>
              ) : null}
            </div>
            <Field
              label={
                <span className="flex items-center gap-1">
                  Qty Received (in {pack}s)
                  <HintTooltip
                    delay={0}
                    content={`Enter the number of ${pack}s received, not base units. This is automatically converted to ${baseUnits} base units in stock, using the product's current packaging setting.`}
                  >
                    <button type="button" aria-label="About the received quantity" className="text-muted-foreground">
                      <Info className="size-3.5" />
                    </button>
                  </HintTooltip>
                </span>
              }
            >
              {inputs.quantity}
            </Field>
            <Field
              label={`Cost Price per ${baseName(item)} (Optional)`}
              hint={fact.lastBought ? `Last bought at ${fact.lastBought} per ${baseName(item)}` : undefined}
            >
              {inputs.cost}
            </Field>
            <Field label="New Selling Price (Optional)">{inputs.price}</Field>
            <Field label="Lot / Batch No. (Optional)">{inputs.lot}</Field>
            <Field label="Expiry Date (Optional)" hint="If the package only shows a month and year, pick the 1st of that month.">
              {inputs.expiry}
            </Field>
          </li>
        );
      })}
    </ul>
  );
}
