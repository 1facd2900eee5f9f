import type { ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';

function ProductLogo() {
  return <img src="/favicon.svg" alt="" aria-hidden className="size-12" />;
}

/** The card frame of the sign-in page ("page") and of the lock screen over a page ("overlay"). */
export function AuthCardShell({
  children,
  header,
  icon = <ProductLogo />,
  variant = 'page',
}: {
  children: ReactNode;
  header?: ReactNode;
  icon?: ReactNode;
  variant?: 'overlay' | 'page';
}) {
  return (
    <div
      className={cn(
        'flex items-center justify-center p-4',
        variant === 'overlay'
          ? 'fixed inset-x-0 bottom-[var(--ostra-bottom,0px)] top-[var(--ostra-top,0px)] z-50 bg-background/95 backdrop-blur'
          : 'min-h-dvh bg-background',
      )}
    >
      <div className="w-full max-w-md rounded-3xl border border-border bg-card p-8 shadow-xl">
        <div className="mb-6 flex flex-col items-center gap-3 text-center">
          {icon}
          {header}
        </div>
        {children}
      </div>
    </div>
  );
}
