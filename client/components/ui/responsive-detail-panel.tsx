import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { Drawer } from 'vaul';
import { cn } from '../../lib/ui/cn';
import { WIDE_QUERY, useHydrated, useMediaQuery } from '../../lib/ui/hooks';
import { Button } from './button';
import { drawerContentClass, overlayClass } from './overlay-classes';

export interface ResponsiveDetailPanelProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The accessible title, read by assistive technology only. */
  title?: string;
  children?: ReactNode;
  className?: string;
}

/** A right-hand side panel from 1024 pixels wide, a bottom drawer below. */
export function ResponsiveDetailPanel({ open, onOpenChange, title = 'Details', children, className }: ResponsiveDetailPanelProps) {
  const hydrated = useHydrated();
  const wide = useMediaQuery(WIDE_QUERY);
  if (!hydrated) return null;

  if (wide) {
    return (
      <Dialog.Root open={open} onOpenChange={onOpenChange}>
        <Dialog.Portal>
          <Dialog.Overlay className={overlayClass} />
          <Dialog.Content
            aria-describedby={undefined}
            className={cn(
              'fixed right-0 bottom-[var(--ostra-bottom)] top-[var(--ostra-top)] z-50 flex w-[clamp(560px,50vw,900px)] max-w-full flex-col',
              'border-l border-border bg-card text-card-foreground shadow-2xl outline-none',
              className,
            )}
          >
            <Dialog.Title className="sr-only">{title}</Dialog.Title>
            <Dialog.Close asChild>
              <Button variant="ghost" size="icon" aria-label="Close" className="absolute top-3 right-3 z-10">
                <X className="size-4" />
              </Button>
            </Dialog.Close>
            <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    );
  }

  return (
    <Drawer.Root open={open} onOpenChange={onOpenChange}>
      <Drawer.Portal>
        <Drawer.Overlay className={overlayClass} />
        <Drawer.Content aria-describedby={undefined} className={cn(drawerContentClass, 'h-[85dvh]', className)}>
          <div aria-hidden className="mx-auto mt-3 h-1.5 w-12 shrink-0 rounded-full bg-muted" />
          <Drawer.Title className="sr-only">{title}</Drawer.Title>
          <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
        </Drawer.Content>
      </Drawer.Portal>
    </Drawer.Root>
  );
}
