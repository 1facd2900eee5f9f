import * as Dialog from '@radix-ui/react-dialog';
import { useRef, useState, type ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';
import { useRaisesToasts } from '../../lib/ui/toast-clearance';
import { Button } from './button';
import { descriptionClass, dialogContentClass, overlayClass, titleClass } from './overlay-classes';
import { PinBoxes } from './pin-boxes';
import { usePortalContainer } from './portal-container';
import { Spinner } from './spinner';

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  hideCancel?: boolean;
  variant?: 'destructive' | 'default';
  /** Asks for a four-digit PIN, which is handed to `onConfirm`. */
  requirePin?: boolean;
  /**
   * The action. While it runs the dialog cannot be closed; when it resolves the dialog closes,
   * when it rejects the dialog stays open (the action reports its own failure).
   */
  onConfirm: (pin?: string) => unknown;
}

export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  confirmLabel = 'Continue',
  cancelLabel = 'Cancel',
  hideCancel = false,
  variant = 'destructive',
  requirePin = false,
  onConfirm,
}: ConfirmDialogProps) {
  const [pin, setPin] = useState('');
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  const footerBar = useRaisesToasts<HTMLDivElement>();
  const container = usePortalContainer();

  function changeOpen(next: boolean) {
    if (runningRef.current) return;
    if (!next) setPin('');
    onOpenChange(next);
  }

  async function confirm() {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    let succeeded = false;
    try {
      await onConfirm(requirePin ? pin : undefined);
      succeeded = true;
    } catch {
      // The action has reported its failure; the dialog stays so the user can retry or cancel.
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
    if (succeeded) {
      setPin('');
      onOpenChange(false);
    }
  }

  const blocked = running || (requirePin && pin.length === 0);

  return (
    <Dialog.Root open={open} onOpenChange={changeOpen}>
      <Dialog.Portal container={container}>
        <Dialog.Overlay className={overlayClass} />
        <Dialog.Content
          role="alertdialog"
          className={cn(dialogContentClass, 'max-w-md gap-5 p-6')}
          {...(description ? {} : { 'aria-describedby': undefined })}
          onEscapeKeyDown={(event) => running && event.preventDefault()}
          onPointerDownOutside={(event) => running && event.preventDefault()}
          onInteractOutside={(event) => running && event.preventDefault()}
        >
          <div className="grid gap-2">
            <Dialog.Title className={titleClass}>{title}</Dialog.Title>
            {description ? (
              <Dialog.Description asChild={typeof description !== 'string'} className={descriptionClass}>
                {typeof description === 'string' ? description : <div>{description}</div>}
              </Dialog.Description>
            ) : null}
          </div>
          {requirePin ? (
            <div className="grid gap-3">
              <p className="text-center text-sm font-medium">Enter PIN to Confirm</p>
              <PinBoxes value={pin} onChange={setPin} disabled={running} autoFocus />
            </div>
          ) : null}
          <div ref={footerBar} className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
            {hideCancel ? null : (
              <Button variant="outline" disabled={running} onClick={() => changeOpen(false)}>
                {cancelLabel}
              </Button>
            )}
            <Button
              variant={variant === 'destructive' ? 'destructive' : 'default'}
              disabled={blocked}
              aria-busy={running}
              onClick={() => void confirm()}
            >
              {running ? <Spinner /> : null}
              {confirmLabel}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
