import { LoaderCircle } from 'lucide-react';
import { cn } from '../../lib/ui/cn';

export function Spinner({ className, label = 'Loading' }: { className?: string; label?: string }) {
  return (
    <LoaderCircle
      role="status"
      aria-label={label}
      className={cn('size-4 animate-spin text-current', className)}
    />
  );
}

/** A spinner in the middle of the page, for pages that are not ready yet. */
export function PageSpinner() {
  return (
    <div className="flex min-h-[60dvh] items-center justify-center pt-[var(--ostra-top)] text-muted-foreground">
      <Spinner className="size-8" />
    </div>
  );
}
