// The reseller part of a sale's details: the markup, and whether the commission was paid out
// or the markup kept by the store; shown to administrators and to the cashier of the sale.
import { useState } from 'react';
import { Button } from '../ui';
import { useAuth } from '../../lib/auth';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { useRedeemResellerCommissionMutation } from './use-redeem-reseller-commission';

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value ?? 0) || 0);

function dayMonthYear(value: unknown): string | null {
  const when = typeof value === 'string' && value ? new Date(value) : null;
  if (!when || Number.isNaN(when.getTime())) return null;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(when.getDate())}/${two(when.getMonth() + 1)}/${when.getFullYear()}`;
}

export function ResellerPanel({ sale, currency }: { sale: Row; currency?: string | null }) {
  const { user, isAdmin } = useAuth();
  const redeem = useRedeemResellerCommissionMutation();
  // The written columns show at once, before the list that opened the dialog is read again.
  const [written, setWritten] = useState<{ saleId: unknown; columns: Partial<Row> } | null>(null);
  const isSeller = Boolean(user?.id) && sale.user_id === user?.id;
  if (num(sale.is_reseller_sale) !== 1 || !(isAdmin || isSeller)) return null;

  const shown = written && written.saleId === sale.id ? { ...sale, ...written.columns } : sale;
  const money = (n: number) => formatCurrency(n, currency);
  const markup = num(shown.reseller_markup_amount);
  const storeMarkup = shown.markup_type === 'store';
  const redeemed = num(shown.reseller_commission_redeemed) === 1;
  const storeClaim = shown.reseller_commission_claim_type === 'store_claim';
  const on = dayMonthYear(shown.reseller_commission_redeemed_at);
  const owedBack = num(shown.reseller_commission_owed_back);

  const run = (claimType: 'commission' | 'store_claim') =>
    redeem.mutate(
      { saleId: String(sale.id), userId: user?.id ?? null, claimType },
      { onSuccess: (columns) => setWritten({ saleId: sale.id, columns: { ...columns } }) },
    );

  return (
    <section className="grid gap-2 rounded-lg border border-violet-200 bg-violet-50 p-3 text-sm" data-testid="reseller-panel">
      <p className="font-semibold">
        {storeMarkup ? 'Store markup' : 'Reseller markup'}: {money(markup)}
      </p>
      {redeemed ? (
        <p data-testid="reseller-status">
          {storeClaim ? 'Store kept markup' : 'Commission redeemed'}
          {on ? ` on ${on}` : ''}
          {owedBack > 0 ? ` · ${money(owedBack)} owed back by the reseller` : ''}
        </p>
      ) : (
        <div className="flex flex-wrap items-center gap-2">
          <span data-testid="reseller-status">Not yet redeemed</span>
          <Button size="sm" disabled={redeem.isPending} onClick={() => run('commission')}>
            Redeem Commission
          </Button>
          {markup > 0 ? (
            <Button size="sm" variant="outline" disabled={redeem.isPending} onClick={() => run('store_claim')}>
              Store Claims Markup
            </Button>
          ) : null}
        </div>
      )}
    </section>
  );
}
