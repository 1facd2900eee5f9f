import * as Popover from '@radix-ui/react-popover';
import { CalendarDays } from 'lucide-react';
import { useEffect, useState } from 'react';
import { DayPicker, type DateRange as DayRange } from 'react-day-picker';
import { Drawer } from 'vaul';
import { dateDigitsToIso, isoToDateText, maskDateDigits } from '../../lib/format/date-input';
import { DATE_RANGE_PRESETS, parseLocalDateOnly, toLocalDateText, type DateRange } from '../../lib/format/dates';
import { formatDateSafe } from '../../lib/format/safe-dates';
import { cn } from '../../lib/ui/cn';
import { DESKTOP_QUERY, useMediaQuery } from '../../lib/ui/hooks';
import { Button, buttonClasses } from './button';
import { Input } from './input';
import { descriptionClass, drawerContentClass, overlayClass, titleClass } from './overlay-classes';

const DAY_PATTERN = 'd MMM yyyy';

/** "3 Mar 2025 – 9 Mar 2025", the start alone, or "Select date range". */
export function dateRangeLabel(value: DateRange): string {
  if (!value.from) return 'Select date range';
  const from = formatDateSafe(value.from, DAY_PATTERN, value.from);
  if (!value.to) return from;
  return `${from} – ${formatDateSafe(value.to, DAY_PATTERN, value.to)}`;
}

function toDayRange(value: DateRange): DayRange | undefined {
  if (!value.from && !value.to) return undefined;
  return {
    from: value.from ? parseLocalDateOnly(value.from) : undefined,
    to: value.to ? parseLocalDateOnly(value.to) : undefined,
  };
}

function fromDayRange(range: DayRange | undefined): DateRange {
  const out: DateRange = {};
  if (range?.from) out.from = toLocalDateText(range.from);
  if (range?.to) out.to = toLocalDateText(range.to);
  return out;
}

/** A DD/MM/YYYY field that hands over a day once all eight digits are valid. */
function TypedDay({ label, value, onDay }: { label: string; value: string | undefined; onDay: (iso: string) => void }) {
  const [text, setText] = useState(isoToDateText(value));
  useEffect(() => setText(isoToDateText(value)), [value]);
  return (
    <label className="grid gap-1 text-xs font-medium text-muted-foreground">
      {label}
      <Input
        value={text}
        inputMode="numeric"
        placeholder="DD/MM/YYYY"
        aria-label={`${label} date`}
        className="h-9 w-32"
        onChange={(event) => {
          const shown = maskDateDigits(event.target.value);
          setText(shown);
          const iso = dateDigitsToIso(shown);
          if (iso) onDay(iso);
        }}
      />
    </label>
  );
}

export interface DateRangePickerProps {
  value: DateRange;
  onChange: (value: DateRange) => void;
  className?: string;
}

export function DateRangePicker({ value, onChange, className }: DateRangePickerProps) {
  const desktop = useMediaQuery(DESKTOP_QUERY);
  const [open, setOpen] = useState(false);
  const label = dateRangeLabel(value);

  function choosePreset(range: Required<DateRange>) {
    onChange(range);
    setOpen(false);
  }

  const trigger = (
    <button type="button" className={buttonClasses('outline', 'md', cn('justify-start font-normal', className))}>
      <CalendarDays className="size-4 text-muted-foreground" />
      <span className={value.from ? undefined : 'text-muted-foreground'}>{label}</span>
    </button>
  );

  if (desktop) {
    return (
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger asChild>{trigger}</Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            align="start"
            sideOffset={6}
            collisionPadding={16}
            className="z-50 flex max-w-[calc(100vw-32px)] gap-4 rounded-2xl border border-border bg-card p-4 text-card-foreground shadow-xl"
          >
            <ul className="grid content-start gap-1 border-r border-border pr-4">
              {DATE_RANGE_PRESETS.map((preset) => (
                <li key={preset.label}>
                  <button
                    type="button"
                    className="w-full rounded-md px-3 py-1.5 text-left text-sm whitespace-nowrap hover:bg-muted"
                    onClick={() => choosePreset(preset.range())}
                  >
                    {preset.label}
                  </button>
                </li>
              ))}
            </ul>
            <div className="grid gap-3">
              <div className="flex items-end gap-2">
                <TypedDay label="From" value={value.from} onDay={(from) => onChange({ ...value, from })} />
                <span className="pb-2 text-muted-foreground">–</span>
                <TypedDay label="To" value={value.to} onDay={(to) => onChange({ ...value, to })} />
              </div>
              <DayPicker
                mode="range"
                numberOfMonths={2}
                selected={toDayRange(value)}
                defaultMonth={value.from ? parseLocalDateOnly(value.from) : undefined}
                onSelect={(range) => onChange(fromDayRange(range))}
              />
            </div>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    );
  }

  return (
    <Drawer.Root open={open} onOpenChange={setOpen}>
      <Drawer.Trigger asChild>{trigger}</Drawer.Trigger>
      <Drawer.Portal>
        <Drawer.Overlay className={overlayClass} />
        <Drawer.Content className={cn(drawerContentClass, 'max-h-[90dvh]')} aria-describedby={undefined}>
          <div aria-hidden className="mx-auto mt-3 h-1.5 w-12 shrink-0 rounded-full bg-muted" />
          <div className="grid gap-3 overflow-y-auto px-5 pt-3 pb-5">
            <Drawer.Title className={titleClass}>Select Date Range</Drawer.Title>
            <p className={descriptionClass}>{label}</p>
            <div className="flex flex-wrap gap-2">
              {DATE_RANGE_PRESETS.map((preset) => (
                <button
                  key={preset.label}
                  type="button"
                  className="rounded-full border border-border px-3 py-1 text-sm hover:bg-muted"
                  onClick={() => choosePreset(preset.range())}
                >
                  {preset.label}
                </button>
              ))}
            </div>
            <DayPicker
              mode="range"
              className="mx-auto"
              selected={toDayRange(value)}
              defaultMonth={value.from ? parseLocalDateOnly(value.from) : undefined}
              onSelect={(range) => onChange(fromDayRange(range))}
            />
            <Drawer.Close asChild>
              <Button>Done</Button>
            </Drawer.Close>
          </div>
        </Drawer.Content>
      </Drawer.Portal>
    </Drawer.Root>
  );
}
