// The ways to the held sales: the header's "Held transactions" button with the count, and the
// cart's "{n} on hold" chip with "View".
import { PauseCircle } from 'lucide-react';
import { Button } from '../ui';
import { heldCountLabel, useHeldTransactionCount } from './held-queries';

export function HeldTransactionsButton({ onOpen }: { onOpen: () => void }) {
  const count = useHeldTransactionCount().data ?? 0;
  return (
    <Button variant="outline" onClick={onOpen} aria-label="Held transactions" data-testid="held-transactions-button">
      <PauseCircle className="size-4" />
      <span className="hidden sm:inline">Held transactions</span>
      {count > 0 ? <span className="rounded-full bg-primary px-1.5 text-xs text-primary-foreground">{heldCountLabel(count)}</span> : null}
    </Button>
  );
}

export function HeldCountChip({ onOpen }: { onOpen: () => void }) {
  const count = useHeldTransactionCount().data ?? 0;
  if (count === 0) return null;
  return (
    <span className="inline-flex items-center gap-2 rounded-full bg-amber-100 px-3 py-1 text-xs text-amber-900" data-testid="held-chip">
      {count} on hold
      <button type="button" className="font-semibold underline" onClick={onOpen}>
        View
      </button>
    </span>
  );
}
