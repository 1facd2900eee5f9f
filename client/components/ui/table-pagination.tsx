import { ChevronLeft, ChevronRight } from 'lucide-react';
import { cn } from '../../lib/ui/cn';
import { Button } from './button';

export const PAGE_SIZES = [10, 25, 50, 100, 500] as const;

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / Math.max(1, pageSize)));
}

/** The 1-based first and last row of a page. */
export function pageBounds(page: number, pageSize: number, total: number): { first: number; last: number } {
  const first = total === 0 ? 0 : (page - 1) * pageSize + 1;
  return { first, last: Math.min(total, page * pageSize) };
}

export interface TablePaginationProps {
  /** 1-based. */
  page: number;
  pageSize: number;
  total: number;
  onPageChange: (page: number) => void;
  onPageSizeChange: (pageSize: number) => void;
  pageSizes?: readonly number[];
  className?: string;
}

export function TablePagination({
  page,
  pageSize,
  total,
  onPageChange,
  onPageSizeChange,
  pageSizes = PAGE_SIZES,
  className,
}: TablePaginationProps) {
  const pages = pageCount(total, pageSize);
  const { first, last } = pageBounds(page, pageSize, total);
  return (
    <div className={cn('flex flex-wrap items-center justify-between gap-3 py-3 text-sm text-muted-foreground', className)}>
      <label className="flex items-center gap-2">
        Rows per page
        <select
          value={pageSize}
          onChange={(event) => onPageSizeChange(Number(event.target.value))}
          className="h-8 rounded-md border border-input bg-card px-2 text-foreground"
        >
          {pageSizes.map((size) => (
            <option key={size} value={size}>
              {size}
            </option>
          ))}
        </select>
      </label>
      <div className="flex items-center gap-3">
        {total > 0 ? <span>{`Showing ${first}–${last} of ${total}`}</span> : null}
        <span>{`Page ${page} of ${pages}`}</span>
        <div className="flex gap-1">
          <Button variant="outline" size="icon" aria-label="Previous page" disabled={page <= 1} onClick={() => onPageChange(page - 1)}>
            <ChevronLeft className="size-4" />
          </Button>
          <Button variant="outline" size="icon" aria-label="Next page" disabled={page >= pages} onClick={() => onPageChange(page + 1)}>
            <ChevronRight className="size-4" />
          </Button>
        </div>
      </div>
    </div>
  );
}
