import type { POSCart } from '../../../lib/cart/use-pos-cart';
import type { CartLine, PosProduct } from '../../../lib/core/pure-ops';

export interface SpotSourcingDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** A product tapped without stock (adds a line)... */
  product: PosProduct | null;
  /** ...or a cart line to source or edit. */
  line: CartLine | null;
  cart: POSCart;
  /** After a product was added: the screen clears its search text. */
  onAdded(): void;
}

export function SpotSourcingDialog(_props: SpotSourcingDialogProps) {
  return null;
}
