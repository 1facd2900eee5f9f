import { Eye, Lock, ShoppingCart } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { Drawer } from 'vaul';
import { useRaisesToasts } from '../../../lib/ui/toast-clearance';
import { HeldCountChip, HoldButton } from '../../../components/held-sales';
import { CHOOSE_MARKUP_TYPE, ResellerSaleSwitch } from '../../../components/reseller';
import { Button } from '../../../components/ui';
import { drawerContentClass, overlayClass, titleClass } from '../../../components/ui/overlay-classes';
import { useHasPermission } from '../../../lib/auth';
import type { POSCart } from '../../../lib/cart/use-pos-cart';
import type { CartLine, PosProduct } from '../../../lib/core/pure-ops';
import { useFormatCurrency, useHydrated } from '../../../lib/ui';
import { cn } from '../../../lib/ui/cn';
import { CustomerPicker } from '../customer/CustomerPicker';
import type { DispensingPrescription, PosCustomer } from '../types';
import { CartLineRow } from './CartLineRow';
import { CartTotals } from './CartTotals';

export interface CartPanelProps {
  cart: POSCart;
  customer: PosCustomer | null;
  onCustomerChange(customer: PosCustomer | null): void;
  prescription: DispensingPrescription | null;
  /** Called after the panel's own checks (empty cart, reseller markup type) passed. */
  onCharge(): void;
  onPreview(): void;
  onViewHeld(): void;
  /** The screen asks "Clear Cart?" (Escape asks it too). */
  onClearRequest(): void;
  /** "Source outside" or "Spot Sourced" on a line. */
  onSpotSource(line: CartLine): void;
  /** The point-of-sale product list: a line's shelf stock is read from it, else from the line. */
  products?: readonly PosProduct[];
}

export const LINE_HIGHLIGHT_MS = 1200;
export const SWITCH_FLASH_MS = 1500;

const productIdOf = (line: CartLine) => (typeof line.product_id === 'string' ? line.product_id : line.id);

/** The shelf stock a product line is measured against; null for services. */
function shelfStock(line: CartLine, stockById: ReadonlyMap<string, number>): number | null {
  if (line.item_type === 'service') return null;
  const stock = stockById.get(productIdOf(line));
  if (stock !== undefined) return stock;
  return typeof line.stock === 'number' ? line.stock : null;
}

/**
 * Lines whose quantity just rose (a new line rises from nothing), lit for a moment. Lines the
 * cart already held when the panel first showed it are not news.
 */
function useRisenLines(lines: readonly CartLine[], onRise: (ids: string[]) => void): ReadonlySet<string> {
  const hydrated = useHydrated();
  const previous = useRef<Map<string, number> | null>(null);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const [lit, setLit] = useState<ReadonlySet<string>>(new Set());
  const rise = useRef(onRise);
  rise.current = onRise;

  useEffect(() => {
    if (!hydrated) return;
    const before = previous.current;
    previous.current = new Map(lines.map((line) => [line.id, line.quantity]));
    if (!before) return;
    const risen = lines.filter((line) => line.quantity > (before.get(line.id) ?? 0)).map((line) => line.id);
    if (risen.length === 0) return;
    setLit((current) => new Set([...current, ...risen]));
    for (const id of risen) {
      clearTimeout(timers.current.get(id));
      timers.current.set(
        id,
        setTimeout(() => {
          timers.current.delete(id);
          setLit((current) => new Set([...current].filter((litId) => litId !== id)));
        }, LINE_HIGHLIGHT_MS),
      );
    }
    rise.current(risen);
  }, [hydrated, lines]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => clearTimeout(timer));
  }, []);
  return lit;
}

/** The sale: customer, lines, totals and actions. */
export function CartPanel({
  cart,
  customer,
  onCustomerChange,
  prescription,
  onCharge,
  onPreview,
  onViewHeld,
  onClearRequest,
  onSpotSource,
  products,
}: CartPanelProps) {
  const money = useFormatCurrency();
  const navigate = useNavigate();
  const canOverridePrice = useHasPermission('override_price');
  const lineElements = useRef(new Map<string, HTMLLIElement>());
  const switchElement = useRef<HTMLDivElement>(null);
  const [flashing, setFlashing] = useState(false);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(flashTimer.current), []);

  const lines = cart.cart;
  const empty = lines.length === 0;
  // One pass over a catalogue of any size per change of the cart, not one search per line and render.
  const stockById = useMemo(() => {
    const wanted = new Set(lines.map(productIdOf));
    const found = new Map<string, number>();
    for (const product of products ?? []) if (wanted.has(product.id)) found.set(product.id, Number(product.stock) || 0);
    return found;
  }, [lines, products]);
  const locked = prescription !== null;
  const foot = useRaisesToasts<HTMLDivElement>();
  const risen = useRisenLines(lines, (ids) => {
    lineElements.current.get(ids[ids.length - 1]!)?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  });

  const charge = () => {
    if (empty) return;
    if (cart.isResellerSale && !cart.markupType) {
      toast.error(CHOOSE_MARKUP_TYPE);
      switchElement.current?.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
      setFlashing(true);
      clearTimeout(flashTimer.current);
      flashTimer.current = setTimeout(() => setFlashing(false), SWITCH_FLASH_MS);
      return;
    }
    onCharge();
  };

  return (
    <section className="flex h-full min-h-0 flex-col gap-3" data-testid="cart-panel" aria-label="Current sale">
      <CustomerPicker customer={customer} onChange={onCustomerChange} />
      <header className="flex items-baseline justify-between gap-2">
        <h2 className="font-display text-lg font-semibold">Current sale</h2>
        <span className="text-sm text-muted-foreground" data-testid="cart-count">
          {lines.length} items
        </span>
      </header>
      {prescription ? (
        <div className="flex items-center justify-between gap-2 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900" data-testid="prescription-lock">
          <span className="flex items-center gap-2">
            <Lock className="size-4" aria-hidden />
            Cart locked to this prescription
          </span>
          <Button
            variant="outline"
            size="sm"
            onClick={() => void navigate(`/prescriptions?action=add&edit_rx=${encodeURIComponent(prescription.id)}`)}
          >
            Edit prescription
          </Button>
        </div>
      ) : null}
      <ResellerSaleSwitch
        ref={switchElement}
        lineCount={lines.length}
        isResellerSale={cart.isResellerSale}
        markupType={cart.markupType}
        onResellerSaleChange={cart.setIsResellerSale}
        onMarkupTypeChange={cart.setMarkupType}
        flashing={flashing}
      />
      <div className="min-h-0 flex-1 overflow-y-auto overscroll-contain">
        {empty ? (
          <div className="flex h-full min-h-32 flex-col items-center justify-center gap-1 text-center text-muted-foreground" data-testid="cart-empty">
            <ShoppingCart className="mb-2 size-8" aria-hidden />
            <p className="text-sm font-semibold text-foreground">Cart is empty</p>
            <p className="text-xs">Tap products to add them to the cart</p>
          </div>
        ) : (
          <ul className="grid gap-2" data-testid="cart-lines">
            {lines.map((line) => (
              <CartLineRow
                key={line.id}
                ref={(element) => {
                  if (element) lineElements.current.set(line.id, element);
                  else lineElements.current.delete(line.id);
                }}
                line={line}
                stock={shelfStock(line, stockById)}
                locked={locked}
                priceEditable={cart.isResellerSale && canOverridePrice}
                highlighted={risen.has(line.id)}
                onQuantity={(quantity) => cart.updateQuantity(line.id, quantity)}
                onUnitPrice={(price) => cart.updateUnitPrice(line.id, price)}
                onRemove={() => cart.removeFromCart(line.id)}
                onSpotSource={() => onSpotSource(line)}
              />
            ))}
          </ul>
        )}
      </div>
      <div ref={foot} className="grid gap-3 border-t border-border pt-3">
        <CartTotals cart={cart} customer={customer} />
        <div className="flex flex-wrap items-center gap-2">
          <HoldButton customerId={customer?.id ?? null} onHeld={() => onCustomerChange(null)} />
          {!empty && !locked ? (
            <Button variant="outline" onClick={onClearRequest} data-testid="clear-cart">
              Clear
            </Button>
          ) : null}
          <Button variant="outline" onClick={onPreview} disabled={empty} data-testid="preview-quote">
            <Eye className="size-4" />
            Preview
          </Button>
          <HeldCountChip onOpen={onViewHeld} />
        </div>
        <Button size="lg" className="w-full" disabled={empty} onClick={charge} data-testid="charge">
          Charge {money(cart.total)}
        </Button>
      </div>
    </section>
  );
}

/** Narrow screens: a bottom bar with the line count and total that opens the panel as a drawer titled "Cart". */
export function CartDrawer(props: CartPanelProps) {
  const money = useFormatCurrency();
  const [open, setOpen] = useState(false);
  // The panel's dialogs open over the page, so the drawer steps aside first.
  const closingFirst =
    <A extends unknown[]>(action: (...args: A) => void) =>
    (...args: A) => {
      setOpen(false);
      action(...args);
    };
  const lineCount = props.cart.cart.length;
  const bar = useRaisesToasts<HTMLButtonElement>();

  return (
    <>
      <button
        ref={bar}
        type="button"
        onClick={() => setOpen(true)}
        className={cn(
          'fixed inset-x-0 bottom-[var(--ostra-bottom)] z-40 flex items-center justify-between gap-3 border-t border-border bg-card px-4 py-3 shadow-[0_-4px_16px_rgba(0,0,0,0.08)]',
        )}
        aria-label="Open cart"
        data-testid="cart-drawer-bar"
      >
        <span className="flex items-center gap-2 text-sm font-semibold">
          <ShoppingCart className="size-5" aria-hidden />
          <span className="rounded-full bg-primary px-2 text-xs text-primary-foreground" data-testid="cart-drawer-count">
            {lineCount}
          </span>
        </span>
        <span className="text-base font-bold tabular-nums" data-testid="cart-drawer-total">
          {money(props.cart.total)}
        </span>
      </button>
      <Drawer.Root open={open} onOpenChange={setOpen}>
        <Drawer.Portal>
          <Drawer.Overlay className={overlayClass} />
          <Drawer.Content className={cn(drawerContentClass, 'h-[90dvh]')} aria-describedby={undefined}>
            <div aria-hidden className="mx-auto mt-3 h-1.5 w-12 shrink-0 rounded-full bg-muted" />
            <Drawer.Title className={cn(titleClass, 'px-5 pt-3')}>Cart</Drawer.Title>
            <div className="min-h-0 flex-1 px-5 pt-2 pb-4">
              <CartPanel
                {...props}
                onCharge={closingFirst(props.onCharge)}
                onPreview={closingFirst(props.onPreview)}
                onViewHeld={closingFirst(props.onViewHeld)}
                onClearRequest={closingFirst(props.onClearRequest)}
                onSpotSource={closingFirst(props.onSpotSource)}
              />
            </div>
          </Drawer.Content>
        </Drawer.Portal>
      </Drawer.Root>
    </>
  );
}
