import { cn } from '../../../lib/ui/cn';
import { ALL_CATEGORIES } from './grouping';

/** "All" and one chip per category; the chosen one is pressed. */
export function CategoryChips({ categories, value, onChange, label }: { categories: readonly string[]; value: string; onChange(value: string): void; label: string }) {
  const chip = (reactKey: string, key: string, text: string) => (
    <button
      key={reactKey}
      type="button"
      aria-pressed={value === key}
      data-category={key}
      onClick={() => onChange(key)}
      className={cn(
        'h-8 shrink-0 rounded-full border px-3 text-sm font-medium whitespace-nowrap capitalize transition-colors',
        value === key ? 'border-primary bg-primary text-primary-foreground' : 'border-border bg-card text-foreground hover:bg-muted',
      )}
    >
      {text}
    </button>
  );
  return (
    <div role="group" aria-label={label} className="flex gap-2 overflow-x-auto pb-1 [scrollbar-width:none]">
      {chip('all-chip', ALL_CATEGORIES, 'All')}
      {categories.map((category) => chip(`category-${category}`, category, category))}
    </div>
  );
}
