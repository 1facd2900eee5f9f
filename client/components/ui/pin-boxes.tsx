import { useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { cn } from '../../lib/ui/cn';

export const PIN_LENGTH = 4;

/** Four one-digit boxes; typing moves on, Backspace on an empty box moves back, a paste fills them. */
export function PinBoxes({
  value,
  onChange,
  disabled,
  autoFocus,
  label = 'PIN',
}: {
  value: string;
  onChange: (pin: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  label?: string;
}) {
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  const digits = Array.from({ length: PIN_LENGTH }, (_, i) => value[i] ?? '');

  function focus(index: number) {
    boxes.current[Math.max(0, Math.min(PIN_LENGTH - 1, index))]?.focus();
  }

  function setDigit(index: number, digit: string) {
    const next = digits.slice();
    next[index] = digit;
    // Digits stay packed at the front: a gap would make a shorter PIN than the boxes show.
    onChange(next.join('').slice(0, PIN_LENGTH));
  }

  function onKeyDown(index: number, event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Backspace' && !digits[index] && index > 0) {
      event.preventDefault();
      setDigit(index - 1, '');
      focus(index - 1);
    } else if (event.key === 'ArrowLeft') {
      focus(index - 1);
    } else if (event.key === 'ArrowRight') {
      focus(index + 1);
    }
  }

  function onPaste(event: ClipboardEvent<HTMLInputElement>) {
    const pasted = event.clipboardData.getData('text').replace(/\D/g, '').slice(0, PIN_LENGTH);
    if (!pasted) return;
    event.preventDefault();
    onChange(pasted);
    focus(pasted.length);
  }

  return (
    <div role="group" aria-label={label} className="flex justify-center gap-3">
      {digits.map((digit, index) => (
        <input
          key={index}
          ref={(el) => {
            boxes.current[index] = el;
          }}
          type="password"
          inputMode="numeric"
          autoComplete="off"
          aria-label={`${label} digit ${index + 1}`}
          value={digit}
          disabled={disabled}
          autoFocus={autoFocus && index === 0}
          onPaste={onPaste}
          onKeyDown={(event) => onKeyDown(index, event)}
          onChange={(event) => {
            const typed = event.target.value.replace(/\D/g, '').slice(-1);
            if (!typed) return;
            // A digit typed into a later box lands in the first free one.
            const at = Math.min(index, value.length);
            setDigit(at, typed);
            focus(at + 1);
          }}
          className={cn(
            'size-12 rounded-xl border border-input bg-card text-center text-xl font-semibold text-foreground',
            'focus-visible:border-ring focus-visible:outline-2 focus-visible:outline-ring/40 disabled:opacity-50',
          )}
        />
      ))}
    </div>
  );
}
