import type { ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';

export interface MetricCardProps {
  title: ReactNode;
  value: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  onClick?: () => void;
  className?: string;
}

export function MetricCard({ title, value, description, icon, onClick, className }: MetricCardProps) {
  const clickable = typeof onClick === 'function';
  return (
    <div
      role={clickable ? 'button' : undefined}
      tabIndex={clickable ? 0 : undefined}
      onClick={onClick}
      onKeyDown={
        clickable
          ? (event) => {
              if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                onClick();
              }
            }
          : undefined
      }
      className={cn(
        'grid gap-1 rounded-2xl border border-border bg-card p-5 text-card-foreground shadow-sm',
        clickable && 'cursor-pointer transition-colors hover:border-primary/50 hover:bg-accent/40',
        className,
      )}
    >
      <div className="flex items-center justify-between gap-3 text-sm font-medium text-muted-foreground">
        <span>{title}</span>
        {icon ? <span className="text-primary [&_svg]:size-5">{icon}</span> : null}
      </div>
      <div className="font-display text-2xl font-semibold tabular-nums">{value}</div>
      {description ? <div className="text-xs text-muted-foreground">{description}</div> : null}
    </div>
  );
}
