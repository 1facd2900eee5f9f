// The daily close as a CSV file: the figures, the payment breakdown and the best sellers.
import type { DailyCloseSummary } from '../../lib/core/operations';
import { toCsv, type CsvValue } from '../../lib/csv/csv';

export const DAILY_CLOSE_PROFIT_LABEL = 'Profit before expenses (Est.)';
export const DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL = 'Profit after expenses (Est.)';

const two = (n: number) => String(n).padStart(2, '0');

/** Named with today's UTC date, whatever day the report covers. */
export function dailyCloseCsvName(now: Date): string {
  return `Daily_Close_Report_${now.toISOString().slice(0, 10)}.csv`;
}

export function dailyCloseCsv(summary: DailyCloseSummary, showProfit: boolean, now: Date): string {
  const totals = summary.aggregatedTotals;
  const rows: CsvValue[][] = [
    ['Daily Close Report'],
    [`Generated: ${two(now.getDate())}/${two(now.getMonth() + 1)}/${now.getFullYear()}`],
    ['Total Net Sales', totals.total],
    ['Total Refunds', totals.refunds],
    ['Cash Expected (gross)', totals.cash],
    ['Cash Expenses Paid Out', summary.cashExpenses],
    ['Net Cash Expected', summary.netCashExpected],
    ['Transfer / Mobile', totals.transfer],
  ];
  if (showProfit) {
    rows.push([DAILY_CLOSE_PROFIT_LABEL, summary.totalProfit ?? 0]);
    rows.push([DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL, summary.profitAfterExpenses ?? 0]);
  }
  rows.push([], ['Payment Breakdown'], ['Method', 'Amount'], ['Cash', totals.cash], ['Card / POS', totals.card]);
  for (const account of Object.values(totals.cardAccounts)) rows.push([`  - ${account.name}`, account.total]);
  rows.push(['Transfer / Mobile', totals.transfer]);
  for (const account of Object.values(totals.transferAccounts)) rows.push([`  - ${account.name}`, account.total]);
  rows.push(['Credit Sales', totals.credit]);
  if (totals.other !== 0) rows.push(['Other (uncategorized)', totals.other]);
  rows.push([], ['Highest Selling Products'], ['Product', 'Qty Sold', 'Revenue']);
  for (const product of summary.topProducts) rows.push([product.name, product.quantity, product.revenue]);
  return toCsv(rows);
}
