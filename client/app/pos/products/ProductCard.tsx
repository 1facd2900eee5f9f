import { memo, type ReactElement } from 'react';
import type { PosProduct } from '../../../lib/core/pure-ops';
import { cn } from '../../../lib/ui/cn';
import { categoryIcon } from './category-icon';

export interface ProductCardProps {
  product: PosProduct;
  /** The store's display case of the name, the price in the store's currency. */
  name: string;
  price: string;
  badge: string | null;
  /** The stock word, or null when the store hides stock levels. */
  stockWord: string | null;
  inCart: number;
  dimmed: boolean;
  onTap(product: PosProduct): void;
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

// One element per icon, reused by every card: a card that shows another product of the same
// category leaves its icon as it is instead of drawing the picture again.
const iconElements = new Map<ReturnType<typeof categoryIcon>, ReactElement>();
function iconElement(Icon: ReturnType<typeof categoryIcon>): ReactElement {
  let element = iconElements.get(Icon);
  if (!element) iconElements.set(Icon, (element = <Icon className="size-4" aria-hidden />));
  return element;
}

/** One product of the till's grid; a dimmed card still answers a tap. */
export const ProductCard = memo(function ProductCard({ product, name, price, badge, stockWord, inCart, dimmed, onTap }: ProductCardProps) {
  const icon = iconElement(categoryIcon(text(product.category_name)));
  const details = [text(product.generic_name), text(product.strength)].filter(Boolean).join(' • ');
  return (
    <button
      type="button"
      data-product-id={product.id}
      data-dimmed={dimmed || undefined}
      onClick={() => onTap(product)}
      className={cn(
        // The card fills its column: a button sized by its own text would spill into the next one.
        'relative flex h-full w-full min-w-0 flex-col gap-1 overflow-hidden rounded-xl border border-border bg-card p-3 text-left transition-colors',
        'hover:border-primary/50 hover:bg-muted/40 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring',
        inCart > 0 && 'border-primary/60',
        dimmed && 'opacity-50',
      )}
    >
      <span className="flex min-w-0 items-start gap-2">
        <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-muted text-muted-foreground">
          {icon}
        </span>
        <span className="min-w-0 flex-1">
          <span data-card-part="name" className="line-clamp-2 text-sm font-medium leading-tight [overflow-wrap:anywhere]">
            {name}
          </span>
          {details ? <span className="block truncate text-xs text-muted-foreground">{details}</span> : null}
        </span>
      </span>
      {inCart > 0 || badge ? (
        <span className="flex flex-wrap gap-1">
          {inCart > 0 ? (
            <span data-card-part="in-cart" data-in-cart={inCart} className="whitespace-nowrap rounded-full bg-primary px-2 py-0.5 text-xs font-semibold text-primary-foreground">
              {inCart} in cart
            </span>
          ) : null}
          {badge ? (
            <span data-card-part="badge" className="whitespace-nowrap rounded-full bg-accent px-2 py-0.5 text-[10px] font-semibold text-accent-foreground">
              {badge}
            </span>
          ) : null}
        </span>
      ) : null}
      {/* Price and stock share a line when they fit; the stock word moves below rather than being cut. */}
      <span className="mt-auto flex flex-wrap items-end justify-between gap-x-2">
        <span data-card-part="price" className="whitespace-nowrap text-sm font-semibold">
          {price}
        </span>
        {stockWord ? (
          <span data-card-part="stock" className={cn('whitespace-nowrap text-xs', product.stock <= 0 ? 'text-destructive' : 'text-muted-foreground')}>
            {stockWord}
          </span>
        ) : null}
      </span>
    </button>
  );
});
