import { Check, X } from 'lucide-react';
import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { SearchableInput } from '../../../components/ui';
import { cn } from '../../../lib/ui/cn';

export interface InlineEditProps {
  /** What the cell shows while not editing. */
  display: ReactNode;
  /** The text the editor starts with. */
  initial: string;
  label: string;
  canEdit: boolean;
  /** Saves a changed value; resolves once saved, rejects on failure. */
  onSave: (text: string) => Promise<unknown> | void;
  /** Whether leaving the field saves (stock counts save only on Enter or the tick). */
  saveOnBlur?: boolean;
  inputMode?: 'decimal' | 'numeric' | 'text';
  /** Suggestions: the editor becomes a searchable input over them. */
  options?: readonly string[];
  className?: string;
}

/** A cell edited in place: click, Enter or Space opens it; Enter or the tick saves, Escape or the cross cancels. */
export function InlineEdit({ display, initial, label, canEdit, onSave, saveOnBlur = true, inputMode = 'text', options, className }: InlineEditProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(initial);

  if (!canEdit) return <div className={className}>{display}</div>;

  const open = () => {
    setText(initial);
    setEditing(true);
  };
  const cancel = () => setEditing(false);
  const save = (value = text) => {
    setEditing(false);
    if (value.trim() === initial.trim()) return;
    void onSave(value);
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    } else if (event.key === 'Enter' && !options) {
      event.preventDefault();
      save();
    }
  };

  if (!editing) {
    return (
      <div
        role="button"
        tabIndex={0}
        aria-label={`Edit ${label}`}
        className={cn('cursor-pointer rounded-md px-1 hover:bg-muted focus-visible:outline-2 focus-visible:outline-ring', className)}
        onClick={(event) => {
          event.stopPropagation();
          open();
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            event.stopPropagation();
            open();
          }
        }}
      >
        {display}
      </div>
    );
  }

  // The buttons keep the field's focus, so a click on them is not also a blur.
  const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();
  return (
    <div className={cn('flex items-center gap-1', className)} onKeyDown={keys} onClick={(event) => event.stopPropagation()}>
      {options ? (
        <SearchableInput
          aria-label={label}
          value={text}
          onChange={setText}
          options={options}
          onCommit={(value) => save(value)}
          className="h-8 w-36"
        />
      ) : (
        <input
          autoFocus
          aria-label={label}
          inputMode={inputMode}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onBlur={() => (saveOnBlur ? save() : undefined)}
          onFocus={(event) => event.currentTarget.select()}
          className="h-8 w-20 rounded-md border border-input bg-card px-2 text-right tabular-nums focus-visible:outline-2 focus-visible:outline-ring/40"
        />
      )}
      <button type="button" aria-label={`Save ${label}`} onMouseDown={keepFocus} onClick={() => save()} className="rounded p-1 text-primary hover:bg-muted">
        <Check className="size-4" />
      </button>
      <button type="button" aria-label={`Cancel ${label}`} onMouseDown={keepFocus} onClick={cancel} className="rounded p-1 text-muted-foreground hover:bg-muted">
        <X className="size-4" />
      </button>
    </div>
  );
}
