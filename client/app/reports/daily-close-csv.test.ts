import { describe, expect, it } from 'vitest';
import type { DailyCloseSummary } from '../../lib/core/operations';
import { dailyCloseCsv, dailyCloseCsvName } from './daily-close-csv';

const summary: DailyCloseSummary = {
  aggregatedTotals: {
    cash: 4800,
    card: 3200,
    transfer: 0,
    credit: 0,
    other: 0,
    total: 8000,
    refunds: 2000,
    cardAccounts: { 'acc-a': { name: '=Account A', total: 3200 } },
    transferAccounts: {},
  },
  grossSales: 10000,
  cashSales: 6000,
  cashRefunds: 1200,
  tax: 0,
  costOfGoods: 0,
  resellerPayouts: 0,
  spotSourcingPayouts: 0,
  cashExpenses: 500,
  netCashExpected: 4300,
  netCashBreakdown: { lines: [], total: 4300 },
  topProducts: [{ name: 'Amoxil, 500mg', quantity: 3, revenue: 1500.25 }],
  totalProfit: 7000,
  profitAfterExpenses: 6500,
};

describe('daily close CSV', () => {
  it('lists the figures, accounts and best sellers with escaped cells', () => {
    const lines = dailyCloseCsv(summary, true, new Date(2026, 3, 21, 18, 0)).split('\n');
    expect(lines.slice(0, 10)).toEqual([
      'Daily Close Report',
      'Generated: 21/04/2026',
      'Total Net Sales,8000',
      'Total Refunds,2000',
      'Cash Expected (gross),4800',
      'Cash Expenses Paid Out,500',
      'Net Cash Expected,4300',
      'Transfer / Mobile,0',
      'Profit before expenses (Est.),7000',
      'Profit after expenses (Est.),6500',
    ]);
    expect(lines).toContain('  - =Account A,3200');
    expect(lines).toContain('"Amoxil, 500mg",3,1500.25');
    expect(lines).not.toContain('Other (uncategorized),0');
  });

  it('holds no profit figures when profit is hidden', () => {
    expect(dailyCloseCsv(summary, false, new Date()).includes('Profit')).toBe(false);
  });

  it('is named with the UTC date of today', () => {
    expect(dailyCloseCsvName(new Date('2026-04-21T23:30:00.000Z'))).toBe('Daily_Close_Report_2026-04-21.csv');
  });
});
