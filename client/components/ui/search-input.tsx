import { Search } from 'lucide-react';
import type { InputHTMLAttributes, Ref } from 'react';
import { cn } from '../../lib/ui/cn';
import { inputClasses } from './input';

export function SearchInput({
  className,
  placeholder = 'Search...',
  ref,
  ...props
}: InputHTMLAttributes<HTMLInputElement> & { ref?: Ref<HTMLInputElement> }) {
  return (
    <div className={cn('relative', className)}>
      <Search aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
      <input ref={ref} type="search" placeholder={placeholder} className={cn(inputClasses, 'pl-9')} {...props} />
    </div>
  );
}
