// The daily close document (A4 portrait), laid out on the page. The layout engine is heavy, so
// this module is loaded only when a PDF is asked for.
import type { AggregatedTotals, TopProduct } from '../core/operations';

export interface DailyClosePdfInput {
  storeName: string;
  reportDate: string;
  currencyCode?: string | null;
  aggregatedTotals: AggregatedTotals;
  cashExpenses: number;
  netCashExpected: number;
  totalProfit?: number;
  profitAfterExpenses?: number;
  topSellingMeds: TopProduct[];
  generatedAt: string;
  showProfit?: boolean;
}

const BOX_BORDER = '#e0e0e0';
const ROW_BORDER = '#eeeeee';

/** The currency code (NGN when the store has none) and the amount as a grouped whole number. */
export function pdfMoney(amount: number, currencyCode?: string | null): string {
  const whole = Math.round(Number.isFinite(amount) ? amount : 0);
  return `${currencyCode || 'NGN'} ${whole.toLocaleString(undefined, { maximumFractionDigits: 0 })}`;
}

type Content = Record<string, unknown>;

function box(label: string, value: string): Content {
  return {
    table: {
      widths: ['*'],
      body: [[{ stack: [{ text: label.toUpperCase(), fontSize: 7, bold: true, color: '#888888' }, { text: value, fontSize: 12, bold: true, margin: [0, 3, 0, 0] }], margin: [6, 6, 6, 6] }]],
    },
    layout: { hLineColor: () => BOX_BORDER, vLineColor: () => BOX_BORDER },
  };
}

function row(label: string, amount: string): Content {
  return {
    table: { widths: ['*', 'auto'], body: [[{ text: label }, { text: amount, alignment: 'right' }]] },
    layout: {
      hLineWidth: (i: number, node: { table: { body: unknown[] } }) => (i === node.table.body.length ? 1 : 0),
      vLineWidth: () => 0,
      hLineColor: () => ROW_BORDER,
      paddingTop: () => 6,
      paddingBottom: () => 6,
      paddingLeft: () => 0,
      paddingRight: () => 0,
    },
  };
}

/** The document definition of the daily close. */
export function DailyClosePdf(input: DailyClosePdfInput): Content {
  const money = (amount: number) => pdfMoney(amount, input.currencyCode);
  const totals = input.aggregatedTotals;
  const showProfit = input.showProfit ?? true;
  const boxes = [box('Net Sales', money(totals.total))];
  if (showProfit) {
    boxes.push(box('Profit before expenses (Est.)', money(input.totalProfit ?? 0)));
    boxes.push(box('Profit after expenses (Est.)', money(input.profitAfterExpenses ?? 0)));
  }
  boxes.push(box('Refunds', money(totals.refunds)));
  const columns: Content[] = [];
  boxes.forEach((entry) => columns.push({ width: '*', stack: [entry] }));

  const breakdown: Content[] = [
    row('Cash', money(totals.cash)),
    row('Card / POS', money(totals.card)),
    ...Object.values(totals.cardAccounts).map((account) => row(`  ${account.name}`, money(account.total))),
    row('Transfer / Mobile', money(totals.transfer)),
    ...Object.values(totals.transferAccounts).map((account) => row(`  ${account.name}`, money(account.total))),
    row('Credit Sales', money(totals.credit)),
    row('Cash Expenses Paid Out', `-${money(input.cashExpenses)}`),
    row('Net Cash Expected', money(input.netCashExpected)),
  ];
  const content: Content[] = [
    { text: input.storeName, fontSize: 16, bold: true },
    { text: 'Daily Close Report', fontSize: 13, bold: true, margin: [0, 14, 0, 0] },
    { text: `${input.reportDate}, generated ${input.generatedAt}`, fontSize: 10, color: '#666666', margin: [0, 0, 0, 20] },
    { columns, columnGap: 12, margin: [0, 0, 0, 20] },
    { text: 'Payment Breakdown', fontSize: 11, bold: true, margin: [0, 0, 0, 6] },
    ...breakdown,
  ];
  if (input.topSellingMeds.length > 0) {
    content.push({ text: 'Highest Selling Products', fontSize: 11, bold: true, margin: [0, 20, 0, 6] });
    for (const product of input.topSellingMeds) content.push(row(`${product.name} \u00d7 ${product.quantity}`, money(product.revenue)));
  }
  return {
    pageSize: 'A4',
    pageOrientation: 'portrait',
    pageMargins: [40, 40, 40, 40],
    defaultStyle: { font: 'Helvetica', fontSize: 10, color: '#1a1a1a' },
    content,
  };
}

interface PdfMakeModule {
  addFontContainer(container: unknown): void;
  createPdf(definition: unknown): { getBlob(): Promise<Blob> };
}

/** Lays the document out with the PDF engine, loaded on demand, and answers the file. */
export async function renderDailyClosePdf(input: DailyClosePdfInput): Promise<Blob> {
  const [engine, helvetica] = await Promise.all([
    import('pdfmake/build/pdfmake'),
    import('pdfmake/build/standard-fonts/Helvetica'),
  ]);
  const pdfMake = ((engine as { default?: PdfMakeModule }).default ?? engine) as PdfMakeModule;
  pdfMake.addFontContainer((helvetica as { default?: unknown }).default ?? helvetica);
  return pdfMake.createPdf(DailyClosePdf(input)).getBlob();
}
