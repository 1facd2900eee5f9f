import type { POSCart } from '../../../lib/cart/use-pos-cart';
import type { PosProduct } from '../../../lib/core/pure-ops';
import type { PosProductsSource } from '../types';

export interface ProductsTabProps {
  products: PosProductsSource<PosProduct>;
  cart: POSCart;
  /** The header's search text; the tab filters by it but never changes it. */
  searchText: string;
  /** The screen decides what a tap does (prescription lock, spot sourcing, add). */
  onTapProduct(product: PosProduct): void;
}

/** Category chips, search results and the product grid. */
export function ProductsTab(_props: ProductsTabProps) {
  return <div data-products-tab />;
}
