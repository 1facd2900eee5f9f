// A receipt, tax invoice or quote laid out from one receipt record, for an 80 mm roll or A4.
import JsBarcode from 'jsbarcode';
import { useMemo } from 'react';
import { RECEIPT_FOOTER_DEFAULT, WEB_APP_URL } from '../../lib/constants/app';
import type { ReceiptRecord } from '../../lib/core/pure-ops';
import type { Row } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import { useStore } from '../../lib/store';
import { cn } from '../../lib/ui/cn';
import type { DocumentType, PaperSize } from './paper-size';

const PREFIXES: Record<DocumentType, string> = { receipt: 'RCT-', tax: 'INV-', quote: 'QTE-' };
const NUMBER_LABELS: Record<DocumentType, string> = { receipt: 'Receipt no:', tax: 'Tax invoice no:', quote: 'Quote no:' };

/** "RCT-", "INV-" or "QTE-" and the record id's first group in upper case. */
export function documentNumber(id: string, type: DocumentType): string {
  return `${PREFIXES[type]}${id.split('-')[0]?.toUpperCase() ?? ''}`;
}

/** The credit line's address: the web app's host. */
const POWERED_BY = `Powered by ${WEB_APP_URL.replace(/^https?:\/\//, '').replace(/\/$/, '')}`;

export interface ReceiptViewProps {
  transaction: ReceiptRecord;
  paperSize?: PaperSize;
  documentType?: DocumentType;
  /** Fields that replace the store profile's (the settings preview). */
  profileOverride?: Row;
}

const shown = (value: unknown) => Number(value) === 1;
const text = (value: unknown) => (typeof value === 'string' ? value : '');

const BAR_HEIGHT = 30;

interface BarcodeShape {
  width: number;
  /** Every bar as one subpath of a single path. */
  bars: string;
}

/**
 * CODE128 bars of `value`, `barWidth` pixels per module, as one path: far cheaper to draw than
 * an element per bar, which the receipt would otherwise build while the cashier waits.
 */
export function barcodeShape(value: string, barWidth: number): BarcodeShape | null {
  const encoded: { encodings?: Array<{ data: string }> } = {};
  try {
    JsBarcode(encoded, value, { format: 'CODE128', displayValue: false, margin: 0 });
  } catch (error) {
    console.error('[receipt] Could not draw the barcode:', error);
    return null;
  }
  let x = 0;
  let bars = '';
  for (const { data } of encoded.encodings ?? []) {
    for (let at = 0; at < data.length; ) {
      let run = 0;
      while (data[at + run] === '1') run++;
      if (run > 0) bars += `M${x + at * barWidth} 0h${run * barWidth}v${BAR_HEIGHT}h${-run * barWidth}z`;
      at += run > 0 ? run : 1;
    }
    // Each encoding takes whole pixels, as the library lays them out.
    x += Math.ceil(data.length * barWidth);
  }
  return bars ? { width: x, bars } : null;
}

function Barcode({ value, paperSize }: { value: string; paperSize: PaperSize }) {
  const barWidth = paperSize === 'thermal' ? 1 : 1.2;
  const shape = useMemo(() => barcodeShape(value, barWidth), [value, barWidth]);
  if (!shape) return null;
  // Scaled down to the paper's width: a long id at one pixel per bar is wider than the roll.
  return (
    <svg
      data-testid="receipt-barcode"
      aria-hidden="true"
      xmlns="http://www.w3.org/2000/svg"
      width={shape.width}
      height={BAR_HEIGHT}
      viewBox={`0 0 ${shape.width} ${BAR_HEIGHT}`}
      style={{ maxWidth: '100%', height: 'auto' }}
    >
      <rect x={0} y={0} width={shape.width} height={BAR_HEIGHT} fill="#ffffff" />
      <path d={shape.bars} fill="#000000" />
    </svg>
  );
}

export function ReceiptView({ transaction, paperSize = 'a4', documentType = 'receipt', profileOverride }: ReceiptViewProps) {
  const { storeProfile, vatPercentage } = useStore();
  const profile: Row = { ...(storeProfile ?? {}), ...(profileOverride ?? {}) };
  const currency = text(profile.currency);
  const money = (amount: number) => formatCurrency(Number(amount) || 0, currency);
  const thermal = paperSize === 'thermal';
  const quote = documentType === 'quote';
  const vat = Number(profileOverride?.vat_percentage ?? vatPercentage) || 0;

  const logo = shown(profile.show_logo_on_receipt) && text(profile.logo_url) ? text(profile.logo_url) : '';
  const logoBeside = profile.receipt_logo_position === 'beside';
  const footer = profile.receipt_footer === null || profile.receipt_footer === undefined ? RECEIPT_FOOTER_DEFAULT : text(profile.receipt_footer);
  const { subtotal, tax, discount, total, amountPaid, change } = transaction;
  const method = transaction.paymentMethod;
  const splits = method === 'mixed' ? (transaction.paymentSplits ?? []) : [];
  const barcodeSetting = profile.show_barcode_on_receipt;
  const barcodeHidden = barcodeSetting !== null && barcodeSetting !== undefined && Number(barcodeSetting) === 0;
  const showPaid = amountPaid !== total || change > 0 || method === 'credit';

  const heading = (
    <div className={cn('grid gap-0.5', logoBeside ? 'text-left' : 'text-center')}>
      <div className="text-base font-bold">{text(profile.name)}</div>
      {text(profile.receipt_tagline) ? <div>{text(profile.receipt_tagline)}</div> : null}
      {shown(profile.show_address_on_receipt) && text(profile.address) ? <div>{text(profile.address)}</div> : null}
      {shown(profile.show_phone_on_receipt) && text(profile.phone) ? <div>{text(profile.phone)}</div> : null}
      {documentType === 'tax' && text(profile.tax_number) ? <div>Tax No: {text(profile.tax_number)}</div> : null}
    </div>
  );

  return (
    <div
      data-testid="receipt-view"
      data-paper={paperSize}
      data-document={documentType}
      className={cn('bg-white font-mono text-black', thermal ? 'w-[80mm] p-2 text-[11px] leading-snug' : 'w-full p-6 text-sm')}
    >
      <header className={cn('mb-2', logo && logoBeside ? 'flex items-center gap-3' : 'grid justify-items-center gap-1')}>
        {logo ? <img src={logo} alt="" className={cn('object-contain grayscale', thermal ? 'h-10' : 'h-16')} /> : null}
        {heading}
      </header>

      {quote ? <div className="my-2 text-center font-bold uppercase">Proforma Invoice</div> : null}

      <dl className={cn('my-2 grid gap-x-6 gap-y-0.5', thermal ? 'grid-cols-1' : 'grid-cols-2')}>
        <div className="flex gap-1">
          <dt className="whitespace-nowrap">{NUMBER_LABELS[documentType]}</dt>
          <dd data-testid="document-number">{documentNumber(transaction.id, documentType)}</dd>
        </div>
        <div className="flex gap-1">
          <dt className="whitespace-nowrap">Customer:</dt>
          <dd>{transaction.customer?.name || 'Walk-in Customer'}</dd>
        </div>
        {transaction.customer?.phone ? (
          <div className="flex gap-1">
            <dt className="whitespace-nowrap">Mobile:</dt>
            <dd>{transaction.customer.phone}</dd>
          </div>
        ) : null}
        <div className="flex gap-1">
          <dt className="whitespace-nowrap">Date:</dt>
          <dd>{transaction.date ? new Date(transaction.date).toLocaleString('en-GB') : ''}</dd>
        </div>
        {transaction.cashier ? (
          <div className="flex gap-1">
            <dt className="whitespace-nowrap">Cashier:</dt>
            <dd>{transaction.cashier}</dd>
          </div>
        ) : null}
      </dl>

      <table className="my-2 w-full border-y border-dashed border-black">
        <thead>
          <tr className="text-left">
            <th className="py-1 font-semibold">Item</th>
            <th className="py-1 text-right font-semibold">Qty</th>
            <th className="py-1 text-right font-semibold">Price</th>
            <th className="py-1 text-right font-semibold">Total</th>
          </tr>
        </thead>
        <tbody>
          {transaction.items.map((item, index) => (
            <tr key={`${item.id}-${index}`} className="align-top">
              <td className="py-0.5 pr-1 break-words">{item.name}</td>
              <td className="py-0.5 text-right">{item.quantity}</td>
              <td className="py-0.5 text-right">{money(item.unit_price)}</td>
              <td className="py-0.5 text-right">{money(item.subtotal)}</td>
            </tr>
          ))}
        </tbody>
      </table>

      <div className={cn('ml-auto grid gap-0.5', thermal ? 'w-full' : 'w-1/2')}>
        {tax > 0 || discount > 0 ? <Line label="Sub total:" value={money(subtotal)} /> : null}
        {tax > 0 ? <Line label={`Tax (${vat}%):`} value={money(tax)} /> : null}
        {discount > 0 ? <Line label="Discount:" value={`-${money(discount)}`} /> : null}
        <Line label="Total:" value={money(total)} strong />
      </div>

      {quote ? (
        <p className="mt-3 text-center italic">Indicative pricing only - not a tax invoice. Prices may change before purchase.</p>
      ) : (
        <div className="mt-3 grid gap-0.5">
          {method === 'mixed' && splits.length > 0 ? (
            <>
              <div className="font-semibold">Payment Breakdown (MIXED)</div>
              {splits.map((split, index) => (
                <Line key={index} label={`${split.method}:`} value={money(Number(split.amount) || 0)} />
              ))}
            </>
          ) : (
            <Line label="Payment type:" value={method} />
          )}
          {showPaid ? <Line label="Total paid:" value={money(amountPaid)} /> : null}
          {change > 0 ? <Line label="Change:" value={money(change)} /> : null}
          {!barcodeHidden ? (
            <div className="mt-2 flex justify-center">
              <Barcode value={transaction.id} paperSize={paperSize} />
            </div>
          ) : null}
        </div>
      )}

      <footer className="mt-3 grid gap-1 text-center">
        {text(profile.receipt_header) ? <p>&quot;{text(profile.receipt_header)}&quot;</p> : null}
        {footer ? <p>{footer}</p> : null}
        {shown(profile.hide_powered_by) ? null : <p className="text-[10px] opacity-70">{POWERED_BY}</p>}
      </footer>
    </div>
  );
}

function Line({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <div className={cn('flex justify-between gap-2', strong && 'font-bold')}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}
