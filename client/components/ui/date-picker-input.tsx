import * as Popover from '@radix-ui/react-popover';
import { CalendarDays } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { DayPicker, type Matcher } from 'react-day-picker';
import { dateDigitsToIso, isoToDateText, maskDateDigits } from '../../lib/format/date-input';
import { getLocalTodayDate, parseLocalDateOnly, toLocalDateText } from '../../lib/format/dates';
import { cn } from '../../lib/ui/cn';
import { inputClasses } from './input';

export interface DatePickerInputProps {
  /** YYYY-MM-DD, or an empty text. */
  value: string;
  /** Called with YYYY-MM-DD for a complete valid day, an empty text otherwise. */
  onChange: (value: string) => void;
  disablePast?: boolean;
  disableFuture?: boolean;
  fromYear?: number;
  toYear?: number;
  id?: string;
  className?: string;
  'aria-label'?: string;
}

/** Whether a day is allowed under the past and future bans (today is always allowed). */
export function isDayAllowed(iso: string, { disablePast, disableFuture }: { disablePast?: boolean; disableFuture?: boolean }, today = getLocalTodayDate()): boolean {
  if (disablePast && iso < today) return false;
  if (disableFuture && iso > today) return false;
  return true;
}

export function DatePickerInput({
  value,
  onChange,
  disablePast,
  disableFuture,
  fromYear,
  toYear,
  id,
  className,
  'aria-label': ariaLabel,
}: DatePickerInputProps) {
  const [text, setText] = useState(isoToDateText(value));
  const [open, setOpen] = useState(false);
  const reported = useRef(value);

  // A value set from outside replaces what is typed; our own reports do not.
  useEffect(() => {
    if (value !== reported.current) {
      reported.current = value;
      setText(isoToDateText(value));
    }
  }, [value]);

  function report(next: string) {
    if (next === reported.current) return;
    reported.current = next;
    onChange(next);
  }

  const thisYear = new Date().getFullYear();
  const startMonth = new Date(fromYear ?? thisYear - 100, 0, 1);
  const endMonth = new Date(toYear ?? thisYear + 10, 11, 31);
  const today = parseLocalDateOnly(getLocalTodayDate());
  const disabled: Matcher[] = [];
  if (disablePast) disabled.push({ before: today });
  if (disableFuture) disabled.push({ after: today });

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <div className={cn('relative', className)}>
        <input
          id={id}
          aria-label={ariaLabel}
          value={text}
          inputMode="numeric"
          placeholder="DD/MM/YYYY"
          className={cn(inputClasses, 'pr-10')}
          onChange={(event) => {
            const shown = maskDateDigits(event.target.value);
            setText(shown);
            const iso = dateDigitsToIso(shown);
            report(iso && isDayAllowed(iso, { disablePast, disableFuture }) ? iso : '');
          }}
        />
        <Popover.Trigger asChild>
          <button
            type="button"
            aria-label="Open calendar"
            className="absolute top-1/2 right-1 flex size-8 -translate-y-1/2 items-center justify-center rounded-md text-muted-foreground hover:bg-muted"
          >
            <CalendarDays className="size-4" />
          </button>
        </Popover.Trigger>
      </div>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={6}
          collisionPadding={16}
          className="z-50 rounded-2xl border border-border bg-card p-3 text-card-foreground shadow-xl"
        >
          <DayPicker
            mode="single"
            captionLayout="dropdown"
            startMonth={startMonth}
            endMonth={endMonth}
            disabled={disabled}
            selected={value ? parseLocalDateOnly(value) : undefined}
            defaultMonth={value ? parseLocalDateOnly(value) : undefined}
            onSelect={(day) => {
              const iso = day ? toLocalDateText(day) : '';
              setText(isoToDateText(iso));
              report(iso);
              setOpen(false);
            }}
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
