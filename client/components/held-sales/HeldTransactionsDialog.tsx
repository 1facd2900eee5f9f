// "Held Transactions": the parked sales of the store, to recall into the cart or discard.
import { ChevronDown, ChevronUp, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import { Button, ConfirmDialog, ResponsiveModal, Spinner } from '../ui';
import { useHasPermission } from '../../lib/auth';
import { clearPOSCartContents, restorePOSCart, usePOSCartStore } from '../../lib/cart';
import { useCore } from '../../lib/core';
import type { RecalledSale, Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { useDisplayName } from '../../lib/ui/display-case';
import { heldAt, heldLines, useHeldTransactions } from './held-queries';

export interface HeldTransactionsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  currency?: string | null;
  /** Selects the held customer, who is still a customer of the store. */
  onSelectCustomer?: (customerId: string) => void;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value ?? 0) || 0);
const nameOf = (held: Row): string => (typeof held.customer_name === 'string' && held.customer_name.trim() ? held.customer_name : 'Walk-in Customer');

/** The recall's notices, in the order the cashier reads them. */
export function recallNotices(answer: RecalledSale): Array<{ kind: 'success' | 'warning' | 'info'; text: string }> {
  const notices: Array<{ kind: 'success' | 'warning' | 'info'; text: string }> = [{ kind: 'success', text: 'Transaction recalled' }];
  if (answer.droppedCount > 0)
    notices.push({ kind: 'warning', text: `${answer.droppedCount} item(s) from this held sale are no longer available and were not restored.` });
  if (answer.productPricesChanged)
    notices.push({ kind: 'info', text: 'Some product prices have changed since this sale was held and were updated to current pricing.' });
  if (answer.servicePricesChanged)
    notices.push({ kind: 'info', text: 'Catalog prices have changed for some services since held; original agreed pricing was preserved.' });
  if (answer.inactiveServices)
    notices.push({ kind: 'warning', text: 'One or more services in this held sale are no longer active in the catalog. Preserved agreed quote.' });
  return notices;
}

export function HeldTransactionsDialog({ open, onOpenChange, currency, onSelectCustomer }: HeldTransactionsDialogProps) {
  const core = useCore();
  // The core refuses both recall and discard without `hold_sales`.
  const canRecall = useHasPermission('hold_sales');
  const held = useHeldTransactions(open);
  const cartLines = usePOSCartStore((state) => state.cart.length);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [discarding, setDiscarding] = useState<Row | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [recalling, setRecalling] = useState<Row | null>(null);
  const [busyRecall, setBusyRecall] = useState(false);
  const money = (n: number) => formatCurrency(n, currency);
  const displayName = useDisplayName();

  const { refetch } = held;
  useEffect(() => {
    if (open) void refetch();
  }, [open, refetch]);

  async function discard(row: Row) {
    const id = String(row.id);
    setDeletingId(id);
    try {
      await core.call('discardHeldTransaction', [id]);
      toast.success('Held transaction discarded');
    } catch (error) {
      console.error('Failed to delete transaction', error);
      toast.error('Failed to delete transaction');
    } finally {
      setDeletingId(null);
    }
  }

  async function recall(row: Row) {
    if (busyRecall) return;
    setBusyRecall(true);
    try {
      const answer = await core.call('recallHeldTransaction', [String(row.id)]);
      clearPOSCartContents();
      restorePOSCart(answer.lines, answer.discount, answer.discountType, answer.reseller ?? undefined);
      if (answer.customerId) onSelectCustomer?.(answer.customerId);
      for (const notice of recallNotices(answer)) toast[notice.kind](notice.text);
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to recall transaction', error);
      toast.error('Failed to recall transaction');
    } finally {
      setBusyRecall(false);
    }
  }

  const rows = held.data ?? [];
  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title="Held Transactions"
      description="Recall transactions that were previously paused."
      className="sm:max-w-2xl"
    >
      {held.isPending ? (
        <div className="flex items-center justify-center gap-2 py-8 text-sm text-muted-foreground">
          <Spinner /> Loading held sales...
        </div>
      ) : rows.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">No held transactions found</p>
      ) : (
        <ul className="grid gap-3" data-testid="held-list">
          {rows.map((row) => {
            const id = String(row.id);
            const lines = heldLines(row.items_json);
            const open = expanded === id;
            const deleting = deletingId === id;
            return (
              <li key={id} data-held-id={id} className="grid gap-2 rounded-lg border border-border p-3 text-sm">
                <div className="flex flex-wrap items-start justify-between gap-2">
                  <div className="grid gap-0.5">
                    <p className="font-medium">
                      {nameOf(row)} <span className="ml-1 rounded bg-amber-100 px-1.5 text-[11px] text-amber-800">Held</span>
                    </p>
                    <p className="text-xs text-muted-foreground">
                      {heldAt(row.created_at)} · {lines.length} Items
                    </p>
                  </div>
                  <div className="text-right">
                    <p className="text-xs text-muted-foreground">Total</p>
                    <p className="font-semibold">{money(num(row.total_amount))}</p>
                  </div>
                </div>
                {open ? (
                  <div className="grid gap-1 rounded bg-muted/50 p-2" data-held-lines>
                    <div className="flex justify-between text-xs font-medium text-muted-foreground">
                      <span>Line Items ({lines.length})</span>
                      <span>Subtotal</span>
                    </div>
                    {lines.length === 0 ? (
                      <p className="text-xs text-muted-foreground">No item details available</p>
                    ) : (
                      lines.map((line, index) => (
                        <div key={`${String(line.id)}-${index}`} className="flex justify-between gap-2 text-xs">
                          <span>
                            {displayName(String(line.name ?? ''))}
                            {line.item_type === 'service' ? <span className="ml-1 rounded bg-sky-100 px-1 text-sky-700">Service</span> : null}
                            {line.is_spot_sourced ? <span className="ml-1 rounded bg-amber-100 px-1 text-amber-800">Spot Sourced</span> : null}
                            <span className="block text-muted-foreground">
                              {num(line.quantity)} × {money(num(line.unit_price))}
                            </span>
                          </span>
                          <span>{money(num(line.subtotal))}</span>
                        </div>
                      ))
                    )}
                  </div>
                ) : null}
                <div className="flex flex-wrap justify-end gap-2">
                  <Button variant="ghost" size="sm" onClick={() => setExpanded(open ? null : id)} aria-expanded={open}>
                    {open ? <ChevronUp className="size-4" /> : <ChevronDown className="size-4" />} Details
                  </Button>
                  {canRecall ? (
                    <Button variant="outline" size="sm" disabled={deleting} onClick={() => setDiscarding(row)} aria-label="Discard held sale">
                      <Trash2 className="size-4" />
                    </Button>
                  ) : null}
                  {canRecall ? (
                    <Button
                      size="sm"
                      disabled={deleting || busyRecall}
                      onClick={() => (cartLines > 0 ? setRecalling(row) : void recall(row))}
                      data-testid="recall-held"
                    >
                      Recall
                    </Button>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {/* Inside the dialog, so they stack above it. */}
      <ConfirmDialog
        open={discarding !== null}
        onOpenChange={(next) => !next && setDiscarding(null)}
        title="Discard held sale?"
        description={`The held sale for ${discarding ? nameOf(discarding) : ''} will be permanently discarded. This can't be undone.`}
        confirmLabel="Discard sale"
        onConfirm={() => (discarding ? discard(discarding) : undefined)}
      />
      <ConfirmDialog
        open={recalling !== null}
        onOpenChange={(next) => !next && setRecalling(null)}
        title="Recall this held sale?"
        description={`Your current cart has ${cartLines} item(s) that will be discarded.`}
        confirmLabel="Recall Sale"
        variant="default"
        onConfirm={() => (recalling ? recall(recalling) : undefined)}
      />
    </ResponsiveModal>
  );
}
