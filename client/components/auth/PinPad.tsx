import { Delete } from 'lucide-react';
import { cn } from '../../lib/ui/cn';

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', 'delete'] as const;

/** A 3 by 4 keypad for touch screens: digits up to `maxLength`, then `onSubmit` with the value. */
export function PinPad({
  value,
  onChange,
  onSubmit,
  maxLength = 4,
  disabled,
}: {
  value: string;
  onChange: (value: string) => void;
  onSubmit?: (value: string) => void;
  maxLength?: number;
  disabled?: boolean;
}) {
  function press(key: (typeof KEYS)[number]) {
    if (key === 'delete') {
      onChange(value.slice(0, -1));
      return;
    }
    if (value.length >= maxLength) return;
    const next = value + key;
    onChange(next);
    if (next.length === maxLength) onSubmit?.(next);
  }

  return (
    <div className="mx-auto grid w-full max-w-64 grid-cols-3 gap-3" role="group" aria-label="PIN keypad">
      {KEYS.map((key, index) =>
        key === '' ? (
          <span key={index} aria-hidden />
        ) : (
          <button
            key={index}
            type="button"
            disabled={disabled}
            aria-label={key === 'delete' ? 'Delete last digit' : key}
            onClick={() => press(key)}
            className={cn(
              'flex h-14 items-center justify-center rounded-2xl border border-border bg-card text-xl font-semibold',
              'active:scale-95 disabled:opacity-50',
            )}
          >
            {key === 'delete' ? <Delete className="size-5" aria-hidden /> : key}
          </button>
        ),
      )}
    </div>
  );
}
