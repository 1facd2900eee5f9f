import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronDown, X } from 'lucide-react';
import { cn } from '../../lib/ui/cn';

export interface FilterOption {
  value: string;
  label: string;
}

export interface FilterPillProps {
  label: string;
  value: string;
  options: readonly FilterOption[];
  onChange: (value: string) => void;
  allValue?: string;
  className?: string;
}

/** "Status: Active", "Status: All"; a clear button while filtered. */
export function FilterPill({ label, value, options, onChange, allValue = 'all', className }: FilterPillProps) {
  const filtered = value !== allValue;
  const chosen = filtered ? (options.find((o) => o.value === value)?.label ?? value) : 'All';
  return (
    <div
      className={cn(
        'inline-flex h-9 items-center rounded-full border text-sm transition-colors',
        filtered ? 'border-primary/50 bg-accent text-accent-foreground' : 'border-border bg-card text-foreground',
        className,
      )}
    >
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" className={cn('inline-flex h-full cursor-pointer items-center gap-1.5 rounded-full pl-3.5', filtered ? 'pr-1.5' : 'pr-3')}>
            <span className="text-muted-foreground">{label}:</span>
            <span className="font-medium">{chosen}</span>
            <ChevronDown aria-hidden className="size-3.5 opacity-60" />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            align="start"
            sideOffset={6}
            className="z-50 min-w-44 rounded-xl border border-border bg-card p-1 text-card-foreground shadow-xl"
          >
            <DropdownMenu.RadioGroup value={value} onValueChange={onChange}>
              {[{ value: allValue, label: 'All' }, ...options.filter((o) => o.value !== allValue)].map((option) => (
                <DropdownMenu.RadioItem
                  key={option.value}
                  value={option.value}
                  className="relative flex cursor-pointer items-center rounded-lg py-2 pr-3 pl-8 text-sm outline-none select-none data-[highlighted]:bg-muted"
                >
                  <DropdownMenu.ItemIndicator className="absolute left-2.5">
                    <Check className="size-4" />
                  </DropdownMenu.ItemIndicator>
                  {option.label}
                </DropdownMenu.RadioItem>
              ))}
            </DropdownMenu.RadioGroup>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {filtered ? (
        <button
          type="button"
          aria-label={`Clear ${label} filter`}
          onClick={() => onChange(allValue)}
          className="mr-1.5 flex size-6 cursor-pointer items-center justify-center rounded-full hover:bg-primary/15"
        >
          <X className="size-3.5" />
        </button>
      ) : null}
    </div>
  );
}
