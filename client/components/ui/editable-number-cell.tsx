import { useEffect, useRef, useState } from 'react';
import { cn } from '../../lib/ui/cn';

/** The number a keystroke commits, or null for an empty field, a lone "-" or anything unreadable. */
export function parseCellNumber(text: string, min: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '' || trimmed === '-') return null;
  const parsed = Number(trimmed);
  if (!Number.isFinite(parsed)) return null;
  return Math.max(min, parsed);
}

export interface EditableNumberCellProps {
  value: number;
  onCommit: (value: number) => void;
  min?: number;
  /** Called when the field is left empty, instead of restoring the last value. */
  onClear?: () => void;
  /** Called on Enter; without it Enter only leaves the field. */
  onSubmit?: () => void;
  className?: string;
  'aria-label'?: string;
}

export function EditableNumberCell({
  value,
  onCommit,
  min = 0,
  onClear,
  onSubmit,
  className,
  'aria-label': ariaLabel,
}: EditableNumberCellProps) {
  const [text, setText] = useState(String(value));
  const focused = useRef(false);
  const lastCommitted = useRef(value);
  const atFocus = useRef(value);
  const cancelled = useRef(false);

  useEffect(() => {
    lastCommitted.current = value;
    if (!focused.current) setText(String(value));
  }, [value]);

  function commit(next: number) {
    lastCommitted.current = next;
    onCommit(next);
  }

  return (
    <input
      type="text"
      inputMode="decimal"
      aria-label={ariaLabel}
      value={text}
      className={cn(
        'h-8 w-24 rounded-md border border-transparent bg-transparent px-2 text-right tabular-nums',
        'hover:border-input focus-visible:border-ring focus-visible:bg-card focus-visible:outline-2 focus-visible:outline-ring/40',
        className,
      )}
      onFocus={(event) => {
        focused.current = true;
        atFocus.current = lastCommitted.current;
        event.currentTarget.select();
      }}
      onChange={(event) => {
        setText(event.target.value);
        const parsed = parseCellNumber(event.target.value, min);
        if (parsed !== null) commit(parsed);
      }}
      onBlur={() => {
        focused.current = false;
        if (cancelled.current) {
          cancelled.current = false;
          return;
        }
        if (text.trim() === '' && onClear) {
          onClear();
          return;
        }
        setText(String(lastCommitted.current));
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          event.currentTarget.blur();
          onSubmit?.();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          if (lastCommitted.current !== atFocus.current) commit(atFocus.current);
          setText(String(atFocus.current));
          cancelled.current = true;
          event.currentTarget.blur();
        }
      }}
    />
  );
}
