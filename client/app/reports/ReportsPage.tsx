import { useSearchParams } from 'react-router';
import { DatePickerInput } from '../../components/ui';
import { getLocalTodayDate } from '../../lib/format/dates';
import { DailyCloseTab } from './DailyCloseTab';

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** /reports: the Daily Close tab, on its own until the rest of the reports page exists. */
export function ReportsPage() {
  const [params, setParams] = useSearchParams();
  const asked = params.get('date');
  const reportDate = asked && DAY.test(asked) ? asked : getLocalTodayDate();
  return (
    <div className="mx-auto grid w-full max-w-6xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6" data-reports-page>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h1 className="font-display text-lg font-semibold">Daily Close</h1>
        <label className="flex items-center gap-2 text-sm">
          Date:
          <DatePickerInput
            value={reportDate}
            disableFuture
            aria-label="Report date"
            onChange={(date) => {
              const next = new URLSearchParams(params);
              next.set('tab', 'daily_close');
              next.set('date', date);
              setParams(next, { replace: true });
            }}
          />
        </label>
      </div>
      <DailyCloseTab reportDate={reportDate} />
    </div>
  );
}
