import { ArrowDown, ArrowUp, ArrowUpDown, Info } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';
import { HintTooltip } from './hint-tooltip';

export type SortDirection = 'asc' | 'desc';
export type Accessors<Row> = Record<string, (row: Row) => unknown>;

const isEmpty = (value: unknown) => value === null || value === undefined || value === '';

// Both values present: texts by locale, other values numerically.
function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'string' && typeof b === 'string') return a.localeCompare(b);
  const x = a instanceof Date ? a.getTime() : Number(a);
  const y = b instanceof Date ? b.getTime() : Number(b);
  if (Number.isNaN(x) || Number.isNaN(y)) return String(a).localeCompare(String(b));
  return x - y;
}

/** Rows in the order of one column: texts by locale, other values numerically; empty values last. */
export function sortRows<Row>(rows: readonly Row[], accessor: (row: Row) => unknown, direction: SortDirection): Row[] {
  const sign = direction === 'asc' ? 1 : -1;
  return rows
    .map((row, index) => ({ row, index, key: accessor(row) }))
    .sort((p, q) => {
      const aMissing = isEmpty(p.key);
      const bMissing = isEmpty(q.key);
      // Empty values stay at the bottom whichever way the column is sorted.
      if (aMissing || bMissing) return aMissing === bMissing ? p.index - q.index : aMissing ? 1 : -1;
      return sign * compareValues(p.key, q.key) || p.index - q.index;
    })
    .map(({ row }) => row);
}

/** Sorting state for a table: a new column sorts ascending, the same column again flips the direction. */
export function useSortableData<Row, A extends Accessors<Row>>(rows: readonly Row[], accessors: A) {
  const [sort, setSort] = useState<{ key: keyof A & string; direction: SortDirection } | null>(null);
  const sorted = useMemo(() => {
    if (!sort) return rows.slice();
    const accessor = accessors[sort.key];
    return accessor ? sortRows(rows, accessor, sort.direction) : rows.slice();
  }, [rows, accessors, sort]);
  function requestSort(key: keyof A & string) {
    setSort((current) =>
      current?.key === key ? { key, direction: current.direction === 'asc' ? 'desc' : 'asc' } : { key, direction: 'asc' },
    );
  }
  return { sorted, sortKey: sort?.key ?? null, direction: sort?.direction ?? null, requestSort };
}

export function SortableHeaderCell({
  label,
  active,
  direction,
  onSort,
  hint,
  align = 'left',
  className,
}: {
  label: ReactNode;
  active: boolean;
  direction: SortDirection | null;
  onSort: () => void;
  hint?: ReactNode;
  align?: 'left' | 'right';
  className?: string;
}) {
  const Arrow = !active || !direction ? ArrowUpDown : direction === 'asc' ? ArrowUp : ArrowDown;
  return (
    <th
      scope="col"
      aria-sort={active && direction ? (direction === 'asc' ? 'ascending' : 'descending') : 'none'}
      className={cn('px-3 py-2 text-xs font-semibold tracking-wide text-muted-foreground uppercase', className)}
    >
      <span className={cn('inline-flex items-center gap-1', align === 'right' && 'flex-row-reverse')}>
        <button type="button" onClick={onSort} className="inline-flex cursor-pointer items-center gap-1 hover:text-foreground">
          {label}
          <Arrow aria-hidden className={cn('size-3.5', active ? 'text-foreground' : 'opacity-50')} />
        </button>
        {hint ? (
          <HintTooltip content={hint}>
            <button type="button" aria-label="About this column" className="text-muted-foreground">
              <Info className="size-3.5" />
            </button>
          </HintTooltip>
        ) : null}
      </span>
    </th>
  );
}
