import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { Drawer } from 'vaul';
import { cn } from '../../lib/ui/cn';
import { useRaisesToasts } from '../../lib/ui/toast-clearance';
import { DESKTOP_QUERY, useHydrated, useMediaQuery } from '../../lib/ui/hooks';
import { Button } from './button';
import { descriptionClass, dialogContentClass, drawerContentClass, overlayClass, titleClass } from './overlay-classes';
import { ScrollFade } from './scroll-fade';

export interface ResponsiveModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  /** Where the focus goes as the modal opens; prevent the event's default to place it yourself. */
  onOpenAutoFocus?: (event: Event) => void;
  /** Where the focus goes once the modal has closed; prevent the event's default to place it yourself. */
  onCloseAutoFocus?: (event: Event) => void;
}

/** A centred dialog from 768 pixels wide, a bottom drawer below. */
export function ResponsiveModal({
  open,
  onOpenChange,
  title,
  description,
  children,
  footer,
  className,
  onOpenAutoFocus,
  onCloseAutoFocus,
}: ResponsiveModalProps) {
  const hydrated = useHydrated();
  const desktop = useMediaQuery(DESKTOP_QUERY);
  const footerBar = useRaisesToasts<HTMLDivElement>();
  if (!hydrated) return null;

  if (desktop) {
    return (
      <Dialog.Root open={open} onOpenChange={onOpenChange}>
        <Dialog.Portal>
          <Dialog.Overlay className={overlayClass} />
          <Dialog.Content
            className={cn(dialogContentClass, className)}
            onOpenAutoFocus={onOpenAutoFocus}
            onCloseAutoFocus={onCloseAutoFocus}
            {...(description ? {} : { 'aria-describedby': undefined })}
          >
            <div className="flex items-start justify-between gap-4 px-6 pt-6 pb-3">
              <div className="grid gap-1">
                <Dialog.Title className={titleClass}>{title}</Dialog.Title>
                {description ? <Dialog.Description className={descriptionClass}>{description}</Dialog.Description> : null}
              </div>
              <Dialog.Close asChild>
                <Button variant="ghost" size="icon" aria-label="Close" className="-mt-1 -mr-2">
                  <X className="size-4" />
                </Button>
              </Dialog.Close>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-4">{children}</div>
            {footer ? (
              <div ref={footerBar} className="flex justify-end gap-2 border-t border-border px-6 py-4">
                {footer}
              </div>
            ) : null}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    );
  }

  return (
    <Drawer.Root open={open} onOpenChange={onOpenChange}>
      <Drawer.Portal>
        <Drawer.Overlay className={overlayClass} />
        <Drawer.Content
          className={cn(drawerContentClass, 'max-h-[90dvh]', className)}
          onOpenAutoFocus={onOpenAutoFocus}
          onCloseAutoFocus={onCloseAutoFocus}
          {...(description ? {} : { 'aria-describedby': undefined })}
        >
          <div aria-hidden className="mx-auto mt-3 h-1.5 w-12 shrink-0 rounded-full bg-muted" />
          <div className="grid gap-1 px-5 pt-3 pb-2">
            <Drawer.Title className={titleClass}>{title}</Drawer.Title>
            {description ? <Drawer.Description className={descriptionClass}>{description}</Drawer.Description> : null}
          </div>
          <ScrollFade className="flex-1" viewportClassName="px-5 pb-4">
            {children}
          </ScrollFade>
          <div className="flex flex-col-reverse gap-2 border-t border-border px-5 py-4">
            <Drawer.Close asChild>
              <Button variant="outline">Close</Button>
            </Drawer.Close>
            {footer}
          </div>
        </Drawer.Content>
      </Drawer.Portal>
    </Drawer.Root>
  );
}
