import * as Tooltip from '@radix-ui/react-tooltip';
import type { ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';

export const tooltipContentClass =
  'z-50 max-w-xs rounded-lg bg-foreground px-3 py-1.5 text-xs leading-snug text-background shadow-lg';

/** A tooltip that opens after 1,000 ms. The trigger must be one focusable element. */
export function HintTooltip({
  content,
  children,
  delay = 1000,
  side = 'top',
  className,
}: {
  content: ReactNode;
  children: ReactNode;
  delay?: number;
  side?: 'top' | 'right' | 'bottom' | 'left';
  className?: string;
}) {
  return (
    <Tooltip.Root delayDuration={delay}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side={side} sideOffset={6} collisionPadding={8} className={cn(tooltipContentClass, className)}>
          {content}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
