import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { cn } from '../../lib/ui/cn';
import { inputClasses } from './input';

export type SearchableOption = string | { value: string; label: string };

interface NormalOption {
  value: string;
  label: string;
}

const normalise = (option: SearchableOption): NormalOption =>
  typeof option === 'string' ? { value: option, label: option } : option;

/** Options whose label or value contains the text, ignoring case. */
export function filterOptions(options: readonly SearchableOption[], text: string): NormalOption[] {
  const needle = text.trim().toLowerCase();
  const all = options.map(normalise);
  if (!needle) return all;
  return all.filter((o) => o.label.toLowerCase().includes(needle) || o.value.toLowerCase().includes(needle));
}

/** Room needed below the field; with less, the list opens above it. */
export const LIST_ROOM_PX = 250;

export interface SearchableInputProps {
  value: string;
  onChange: (text: string) => void;
  options: readonly SearchableOption[];
  /** Called with the chosen option's value, or the typed text when Enter has no highlight. */
  onCommit?: (value: string) => void;
  placeholder?: string;
  id?: string;
  className?: string;
  'aria-label'?: string;
}

/** A free-text field with a filtered suggestion list. */
export function SearchableInput({
  value,
  onChange,
  options,
  onCommit,
  placeholder,
  id,
  className,
  'aria-label': ariaLabel,
}: SearchableInputProps) {
  const [open, setOpen] = useState(false);
  const [above, setAbove] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const listId = useId();
  const matches = useMemo(() => filterOptions(options, value), [options, value]);

  function show() {
    const rect = input.current?.getBoundingClientRect();
    setAbove(rect ? window.innerHeight - rect.bottom < LIST_ROOM_PX : false);
    setOpen(true);
  }

  function close() {
    setOpen(false);
    setHighlight(-1);
  }

  function take(option: NormalOption) {
    onChange(option.value);
    onCommit?.(option.value);
    close();
  }

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) close();
    };
    document.addEventListener('pointerdown', onPointer);
    return () => document.removeEventListener('pointerdown', onPointer);
  }, [open]);

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    const last = matches.length - 1;
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (!open) show();
        setHighlight((h) => (last < 0 ? -1 : Math.min(last, h + 1)));
        break;
      case 'ArrowUp':
        event.preventDefault();
        if (!open) show();
        setHighlight((h) => (last < 0 ? -1 : Math.max(0, h - 1)));
        break;
      case 'Home':
        if (open && last >= 0) {
          event.preventDefault();
          setHighlight(0);
        }
        break;
      case 'End':
        if (open && last >= 0) {
          event.preventDefault();
          setHighlight(last);
        }
        break;
      case 'Enter': {
        const chosen = open && highlight >= 0 ? matches[highlight] : undefined;
        event.preventDefault();
        if (chosen) take(chosen);
        else {
          onCommit?.(value);
          close();
        }
        break;
      }
      case 'Escape':
        if (open) {
          event.preventDefault();
          close();
        }
        break;
      case 'Tab':
        close();
        break;
    }
  }

  const listOpen = open && matches.length > 0;
  return (
    <div ref={root} className={cn('relative', className)}>
      <input
        ref={input}
        id={id}
        role="combobox"
        aria-label={ariaLabel}
        aria-expanded={listOpen}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={listOpen && highlight >= 0 ? `${listId}-${highlight}` : undefined}
        autoComplete="off"
        value={value}
        placeholder={placeholder}
        className={inputClasses}
        onFocus={show}
        onChange={(event) => {
          onChange(event.target.value);
          setHighlight(-1);
          if (!open) show();
        }}
        onKeyDown={onKeyDown}
      />
      {listOpen ? (
        <ul
          id={listId}
          role="listbox"
          data-placement={above ? 'above' : 'below'}
          className={cn(
            'absolute inset-x-0 z-50 max-h-60 overflow-y-auto rounded-xl border border-border bg-card p-1 shadow-xl',
            above ? 'bottom-full mb-1' : 'top-full mt-1',
          )}
        >
          {matches.map((option, index) => (
            <li
              key={`${option.value}-${index}`}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === highlight}
              className={cn('cursor-pointer rounded-lg px-3 py-2 text-sm', index === highlight ? 'bg-accent text-accent-foreground' : 'hover:bg-muted')}
              onPointerDown={(event) => event.preventDefault()}
              onMouseEnter={() => setHighlight(index)}
              onClick={() => take(option)}
            >
              {option.label}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
