// "Process Return & Refund": the cashier ticks lines and services, how many units come back and
// how many of them are written off; the core works out the refund and writes the return.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { Button, ConfirmDialog, Input, ResponsiveModal, Spinner } from '../ui';
import { useCore } from '../../lib/core';
import type { ReturnOutcome, ReturnPreview, Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { getQueryScope, queryKeys, tableQuery } from '../../lib/query';
import { useDisplayName } from '../../lib/ui/display-case';
import {
  DISCARD_REASONS,
  NO_PICKS,
  buildReturnRequest,
  hasPicks,
  num,
  receiptNumberOf,
  remainingUnits,
  setLineDiscard,
  setLineDiscardReason,
  setLineQuantity,
  setServiceQuantity,
  spotSourcedProductIds,
  toggleLine,
  toggleService,
  type ReturnPicks,
} from './return-selection';

export interface ReturnDialogProps {
  /** The sale row as the sales list shows it. */
  sale: Row | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSuccess?: (answer: ReturnOutcome) => void;
  currency?: string | null;
}

export const NOTHING_PICKED = 'Please select at least one item or service to return';
const RETURN_TABLES = ['sales', 'sale_items', 'sale_services', 'returns', 'return_items', 'return_services', 'stock_movements'];

export function ReturnDialog({ sale, open, onOpenChange, onSuccess, currency }: ReturnDialogProps) {
  const core = useCore();
  const displayName = useDisplayName();
  const money = (n: number) => formatCurrency(n, currency);
  const saleId = open && sale && typeof sale.id === 'string' ? sale.id : null;
  const [picks, setPicks] = useState<ReturnPicks>(NO_PICKS);
  const [reason, setReason] = useState('');
  const [confirming, setConfirming] = useState(false);
  const [checking, setChecking] = useState(false);
  const [stored, setStored] = useState<Row | null>(null);

  // Each opening starts afresh; a failed return keeps the selection because the dialog stays open.
  useEffect(() => {
    if (!open) return;
    setPicks(NO_PICKS);
    setReason('');
    setConfirming(false);
  }, [open, saleId]);

  const details = useQuery({
    ...queryKeys.sales.transactionDetails(saleId ?? ''),
    queryFn: () => core.call('getTransactionDetails', [saleId ?? '']),
    enabled: saleId !== null,
    retry: false,
  });
  const request = useMemo(() => buildReturnRequest(picks, reason), [picks, reason]);
  const picked = hasPicks(picks);
  const preview = useQuery({
    ...tableQuery(['previewReturn', saleId, request.items, request.services], RETURN_TABLES, getQueryScope()),
    queryFn: () => core.call('previewReturn', [saleId ?? '', request]),
    enabled: saleId !== null && picked,
    retry: false,
    placeholderData: (previous: ReturnPreview | undefined) => previous,
  });

  if (!sale) return null;
  const items = details.data?.items ?? [];
  const services = details.data?.services ?? [];
  const spot = spotSourcedProductIds(sale.payment_details);
  const refund = picked ? num(preview.data?.refund) : 0;
  const nameOf = (line: Row) => (typeof line.product_name === 'string' && line.product_name ? displayName(line.product_name) : 'Unknown Item');
  const serviceName = (service: Row) => String(service.name ?? service.service_name ?? 'Service');

  async function openConfirmation() {
    if (!picked) {
      toast.error(NOTHING_PICKED);
      return;
    }
    if (checking || !saleId) return;
    setChecking(true);
    try {
      // The sale as stored now: another till may have returned part of it meanwhile.
      const current = await core.call('getSaleById', [saleId]);
      if (!current) {
        toast.error('Could not find that sale.');
        return;
      }
      setStored(current);
      await preview.refetch();
      setConfirming(true);
    } catch (error) {
      console.error('Return failed', error);
      toast.error('Failed to process return', { description: error instanceof Error ? error.message : undefined });
    } finally {
      setChecking(false);
    }
  }

  async function processReturn() {
    if (!saleId) return;
    try {
      const answer = await core.call('processReturn', [saleId, request]);
      toast.success(`Return processed. Refund amount: ${money(answer.totalRefunded)}`);
      onOpenChange(false);
      onSuccess?.(answer);
    } catch (error) {
      console.error('Return failed', error);
      toast.error('Failed to process return', { description: error instanceof Error ? error.message : undefined });
    }
  }

  const pickedLines = items.filter((line) => picks.lines[String(line.id)]);
  const pickedServices = services.filter((service) => picks.services[String(service.id)] !== undefined);
  const discards = pickedLines.reduce((sum, line) => sum + picks.lines[String(line.id)]!.discard, 0);
  const owedBack = num(preview.data?.commissionOwedBack);

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title="Process Return & Refund"
      description={`Select the items to return for Receipt #${receiptNumberOf(stored && stored.id === sale.id ? stored : sale)}`}
      className="sm:max-w-3xl"
      footer={
        <div className="flex w-full flex-wrap items-center justify-between gap-3">
          <p className="text-sm">
            Refund: <strong data-testid="return-refund">{money(refund)}</strong>
          </p>
          <Button data-testid="confirm-return" onClick={() => void openConfirmation()} disabled={checking || details.isPending}>
            Confirm Return & Refund
          </Button>
        </div>
      }
    >
      {details.isPending ? (
        <div className="flex items-center justify-center gap-2 py-8 text-sm text-muted-foreground">
          <Spinner /> Loading items from this sale...
        </div>
      ) : details.isError ? (
        <p role="alert" className="rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700">
          {details.error instanceof Error ? details.error.message : 'The items of this sale could not be read.'}
        </p>
      ) : (
        <div className="grid gap-3" data-testid="return-dialog">
          {items.map((line) => {
            const id = String(line.id);
            const left = remainingUnits(line);
            const returned = num(line.returned_quantity);
            const pick = picks.lines[id];
            const isSpot = spot.has(String(line.product_id ?? '')) && !line.stock_batch_id;
            const unit = num(line.unit_price);
            return (
              <div
                key={id}
                data-return-line={id}
                className={`grid gap-2 rounded-lg border border-border p-3 text-sm ${left === 0 ? 'opacity-50' : ''}`}
              >
                <div className="flex flex-wrap items-start justify-between gap-2">
                  <label className="flex items-center gap-2 font-medium">
                    <input
                      type="checkbox"
                      className="size-4"
                      disabled={left === 0}
                      checked={Boolean(pick)}
                      onChange={(event) => setPicks((current) => toggleLine(current, line, event.target.checked))}
                      aria-label={`Return ${nameOf(line)}`}
                    />
                    {nameOf(line)}
                    {isSpot ? <span className="rounded bg-amber-100 px-1.5 text-[11px] text-amber-800">Spot-Sourced</span> : null}
                  </label>
                  <span className="text-muted-foreground">
                    {num(line.quantity)} × {money(unit)}
                  </span>
                </div>
                {left === 0 ? <p className="text-xs text-muted-foreground">Fully returned</p> : null}
                {left > 0 && returned > 0 ? <p className="text-xs text-amber-700">{returned} already returned</p> : null}
                {left > 0 ? (
                  <div className="grid grid-cols-2 gap-2 sm:grid-cols-4 sm:items-end">
                    <WholeField
                      label="Qty to Return"
                      min={1}
                      max={left}
                      disabled={!pick}
                      value={pick ? pick.quantity : ''}
                      testId="return-quantity"
                      onChange={(value) => setPicks((current) => setLineQuantity(current, line, value))}
                    />
                    <WholeField
                      label="Damaged / Discard"
                      min={0}
                      max={pick ? pick.quantity : 0}
                      disabled={!pick}
                      value={pick ? pick.discard : ''}
                      testId="discard-quantity"
                      onChange={(value) => setPicks((current) => setLineDiscard(current, id, value))}
                    />
                    {pick && pick.discard > 0 ? (
                      <label className="grid gap-1 text-xs">
                        Discard reason
                        <select
                          className="h-10 rounded-lg border border-input bg-card px-2 text-sm"
                          value={pick.discardReason}
                          data-testid="discard-reason"
                          onChange={(event) => setPicks((current) => setLineDiscardReason(current, id, event.target.value))}
                        >
                          {DISCARD_REASONS.map((option) => (
                            <option key={option}>{option}</option>
                          ))}
                        </select>
                      </label>
                    ) : (
                      <span className="hidden sm:block" />
                    )}
                    <p className="text-right font-semibold">{money(pick ? pick.quantity * unit : 0)}</p>
                  </div>
                ) : null}
                {pick ? (
                  <p className="text-xs text-muted-foreground">
                    {pick.quantity - pick.discard} restock • {pick.discard} discard (loss)
                  </p>
                ) : null}
              </div>
            );
          })}
          {services.map((service) => {
            const id = String(service.id);
            const left = remainingUnits(service);
            const quantity = picks.services[id];
            return (
              <div key={id} data-return-service={id} className={`grid gap-2 rounded-lg border border-border p-3 text-sm ${left === 0 ? 'opacity-50' : ''}`}>
                <div className="flex flex-wrap items-center justify-between gap-2">
                  <label className="flex items-center gap-2 font-medium">
                    <input
                      type="checkbox"
                      className="size-4"
                      disabled={left === 0}
                      checked={quantity !== undefined}
                      onChange={(event) => setPicks((current) => toggleService(current, service, event.target.checked))}
                      aria-label={`Return ${serviceName(service)}`}
                    />
                    {serviceName(service)}
                    <span className="rounded bg-sky-100 px-1.5 text-[11px] text-sky-700">Service</span>
                    <span className="text-[11px] text-muted-foreground">Non-stock</span>
                  </label>
                  <span className="text-muted-foreground">
                    {num(service.quantity)} × {money(num(service.unit_price))}
                  </span>
                </div>
                {left === 0 ? <p className="text-xs text-muted-foreground">Fully returned</p> : null}
                {left > 0 ? (
                  <WholeField
                    label="Qty to Return"
                    min={1}
                    max={left}
                    disabled={quantity === undefined}
                    value={quantity ?? ''}
                    testId="service-return-quantity"
                    onChange={(value) => setPicks((current) => setServiceQuantity(current, service, value))}
                    className="max-w-40"
                  />
                ) : null}
              </div>
            );
          })}
          <label className="grid gap-1 text-sm">
            Reason for Return
            <textarea
              className="min-h-20 rounded-lg border border-input bg-card p-2 text-sm"
              placeholder="e.g. Expired product, customer change of mind, incorrect dosage"
              value={reason}
              onChange={(event) => setReason(event.target.value)}
            />
          </label>
        </div>
      )}
      {/* Inside the dialog, so it stacks above it. */}
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title="Confirm Return & Refund"
        variant="default"
        confirmLabel="Yes, Process Return"
        onConfirm={processReturn}
        description={
          <span className="grid gap-2 text-left" data-testid="return-confirmation">
            <span>You are about to process a return for the following item(s):</span>
            <span className="grid gap-1">
              {pickedLines.map((line) => {
                const pick = picks.lines[String(line.id)]!;
                return (
                  <span key={String(line.id)} className="block">
                    {pick.quantity}x {nameOf(line)} ({money(pick.quantity * num(line.unit_price))})
                    {pick.discard > 0 ? (
                      <span className="block text-xs">
                        {pick.quantity - pick.discard} restocked • {pick.discard} discarded as loss ({pick.discardReason})
                      </span>
                    ) : null}
                  </span>
                );
              })}
              {pickedServices.map((service) => {
                const quantity = picks.services[String(service.id)]!;
                return (
                  <span key={String(service.id)} className="block">
                    {quantity}x {serviceName(service)} ({money(quantity * num(service.unit_price))})
                  </span>
                );
              })}
            </span>
            <strong>Total Refund: {money(refund)}</strong>
            {discards > 0 ? (
              <span>Note: {discards} damaged/compromised item(s) will be written off as inventory loss and will not re-enter saleable stock.</span>
            ) : null}
            {owedBack > 0 ? <span>The reseller was already paid commission on this sale; {money(owedBack)} of it is owed back.</span> : null}
            <span>
              <strong>Consequences:</strong> Sound returned quantities will be restocked into inventory batches, discarded items will be written
              off as damage loss, and this sale will be updated in the transaction history. This action cannot be undone.
            </span>
          </span>
        }
      />
    </ResponsiveModal>
  );
}

/** A whole-number entry of the selection; the picks clamp what is typed. */
function WholeField(props: {
  label: string;
  min: number;
  max: number;
  disabled: boolean;
  value: number | string;
  testId: string;
  onChange: (value: string) => void;
  className?: string;
}) {
  return (
    <label className={`grid gap-1 text-xs ${props.className ?? ''}`}>
      {props.label}
      <Input
        type="number"
        min={props.min}
        max={props.max}
        step={1}
        disabled={props.disabled}
        value={props.value}
        data-testid={props.testId}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}
