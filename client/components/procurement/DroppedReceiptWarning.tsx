import { AlertTriangle } from 'lucide-react';
import { toast } from 'sonner';
import { errorDescription } from '../../lib/format/text';
import { useDismissDroppedReceiptSignalMutation, useDroppedReceiptSignal } from '../../lib/procurement';
import { Button } from '../ui';

function lostQuantities(lineCount: number): string {
  return lineCount === 1 ? "One line's received quantity" : `${lineCount} lines' received quantities`;
}

/** Shown while a receipt against the order was refused by the cloud and nobody has checked it. */
export function DroppedReceiptWarning({ orderId }: { orderId: string }) {
  const signal = useDroppedReceiptSignal(orderId);
  const dismiss = useDismissDroppedReceiptSignalMutation(orderId);
  if (!signal.data) return null;
  const current = signal.data;

  return (
    <div role="alert" data-testid="dropped-receipt-warning" className="grid gap-2 rounded-xl border border-destructive/40 bg-destructive/5 p-3 text-sm">
      <p className="flex items-center gap-2 font-semibold text-destructive">
        <AlertTriangle className="size-4 shrink-0" aria-hidden />
        A receipt against this order may not have been applied
      </p>
      <p>
        {lostQuantities(current.lineCount)} could not be saved, most likely because another device received the same delivery. Count
        what is physically on the shelf against the figures below and receive any remainder before confirming.
      </p>
      <div>
        <Button
          variant="outline"
          size="sm"
          disabled={dismiss.isPending}
          onClick={() =>
            dismiss.mutate(current, {
              onError: (error) => toast.error("Couldn't dismiss this warning", { description: errorDescription(error) }),
            })
          }
        >
          I've checked this
        </Button>
      </div>
    </div>
  );
}
