import * as Tooltip from '@radix-ui/react-tooltip';
import { useState, type FocusEvent, type PointerEvent } from 'react';
import { cn } from '../../lib/ui/cn';
import { useDisplayName } from '../../lib/ui/display-case';
import { tooltipContentClass } from './hint-tooltip';

function isCutOff(element: HTMLElement): boolean {
  return element.scrollWidth > element.clientWidth;
}

/** A one-line product name in the store's display case; the full name shows only when it is cut off. */
export function ProductName({ name, suffix, className }: { name: string; suffix?: string; className?: string }) {
  const display = useDisplayName();
  const [open, setOpen] = useState(false);
  const [cutOff, setCutOff] = useState(false);
  const shown = display(name);

  const measure = (event: PointerEvent<HTMLSpanElement> | FocusEvent<HTMLSpanElement>) => setCutOff(isCutOff(event.currentTarget));

  return (
    <Tooltip.Root delayDuration={250} open={open && cutOff} onOpenChange={setOpen}>
      <Tooltip.Trigger asChild>
        <span onPointerEnter={measure} onFocus={measure} className={cn('block min-w-0 truncate', className)}>
          {shown}
        </span>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="top" sideOffset={6} collisionPadding={8} className={tooltipContentClass}>
          {shown}
          {suffix ? ` ${suffix}` : ''}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
