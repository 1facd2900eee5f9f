// What the till does to its cart on each tap: the stock rules, the toasts and the undo. The
// line rules themselves are the core's, run through the page's pure core.
import {
  applySpotSourcingConfig,
  buildNewCartItem,
  buildNewServiceCartItem,
  lineSubtotal,
  repriceCartFromCatalog,
  restoreListPrices,
  updateCartSpotSourcing,
  updateUnitPrice as setLineUnitPrice,
  type CartLine,
  type DiscountType,
  type PosProduct,
  type PosService,
  type SpotSourcingConfig,
  type SpotSplit,
} from '../core/pure-ops';
import { formatBackorderWarning, formatInsufficientStock } from '../stock/stock-words';
import { usePOSCartStore, type MarkupType, type RedeemedOption } from './store';

/** A loyalty redemption option as the core lists it. */
export interface RedemptionOption {
  id: string;
  label: string;
  points_cost: number;
  discount_value: number;
}

export interface CartNotifier {
  success(message: string): void;
  warning(message: string): void;
  error(message: string): void;
  /** A notice with an "Undo" action. */
  undoable(message: string, undo: () => void): void;
}

/** What the actions read of the screen at the moment of each tap. */
export interface CartEnvironment {
  products(): readonly PosProduct[];
  allowSaleWithoutStock(): boolean;
  canSeeQuantities(): boolean;
  displayName(name: string | null | undefined): string;
  notify: CartNotifier;
}

export interface CartActions {
  addToCart(product: PosProduct, config?: SpotSourcingConfig | null): void;
  addServiceToCart(service: PosService, quantity?: number): void;
  updateQuantity(lineId: string, quantity: number): void;
  removeFromCart(lineId: string): void;
  setDiscount(value: number): void;
  setDiscountType(type: DiscountType): void;
  redeemReward(option: RedemptionOption): void;
  clearRedemption(): void;
  updateUnitPrice(lineId: string, price: number): void;
  updateSpotSourcing(lineId: string, config: SpotSourcingConfig | null, split?: SpotSplit | null): void;
  setIsResellerSale(flag: boolean): void;
  setMarkupType(type: MarkupType | null): void;
  /** Brings lines in step with the catalogue; answers whether anything changed. */
  repriceFromCatalog(): boolean;
}

const isService = (line: CartLine) => line.item_type === 'service';
const productIdOf = (line: CartLine) => (typeof line.product_id === 'string' ? line.product_id : line.id);

function sameLines(a: readonly CartLine[], b: readonly CartLine[]): boolean {
  return a.length === b.length && JSON.stringify(a) === JSON.stringify(b);
}

export function createCartActions(env: CartEnvironment): CartActions {
  const store = usePOSCartStore;
  const lines = () => store.getState().cart;
  const setLines = (cart: CartLine[]) => store.getState().setCart(cart);
  const findProduct = (id: string) => env.products().find((product) => product.id === id);

  function replaceLine(line: CartLine) {
    setLines(lines().map((current) => (current.id === line.id ? line : current)));
  }

  function removeFromCart(lineId: string) {
    const line = lines().find((current) => current.id === lineId);
    if (!line) return;
    setLines(lines().filter((current) => current.id !== lineId));
    env.notify.undoable(`${env.displayName(line.name)} removed from cart`, () => {
      if (lines().some((current) => current.id === line.id)) return;
      setLines([...lines(), line]);
    });
  }

  function updateQuantity(lineId: string, quantity: number) {
    if (quantity <= 0) {
      removeFromCart(lineId);
      return;
    }
    const line = lines().find((current) => current.id === lineId);
    if (!line) return;
    if (!isService(line) && !line.is_spot_sourced) {
      const product = findProduct(line.id);
      if (product && quantity > product.stock) {
        if (!env.allowSaleWithoutStock()) {
          env.notify.warning(formatInsufficientStock(product.stock, env.canSeeQuantities()));
          return;
        }
        // Warned once, when the line first goes beyond the shelf.
        if (line.quantity <= product.stock) env.notify.warning(formatBackorderWarning(product.stock, quantity, env.canSeeQuantities()));
      }
    }
    replaceLine({ ...line, quantity, subtotal: lineSubtotal(line.unit_price, quantity) });
  }

  function addToCart(product: PosProduct, config?: SpotSourcingConfig | null) {
    const name = env.displayName(product.name);
    const spot = config?.isSpotSourced === true;
    const existing = lines().find((line) => line.id === product.id);
    if (existing) {
      if (spot && config) {
        const quantity = config.quantity && config.quantity > 0 ? config.quantity : existing.quantity + 1;
        replaceLine(applySpotSourcingConfig(existing, { ...config, quantity }));
        env.notify.success(`${name} added as spot-sourced`);
      } else if (env.allowSaleWithoutStock() || existing.is_spot_sourced || existing.quantity < product.stock) {
        updateQuantity(existing.id, existing.quantity + 1);
      } else {
        env.notify.warning(formatInsufficientStock(product.stock, env.canSeeQuantities()));
      }
      return;
    }
    if (product.stock > 0 || env.allowSaleWithoutStock() || spot) {
      const line = buildNewCartItem(product, config);
      setLines([...lines(), line]);
      if (spot) env.notify.success(`${name} added as spot-sourced`);
      else if (product.stock > 0) env.notify.success(`${name} added to cart`);
      else env.notify.warning(formatBackorderWarning(product.stock, line.quantity, env.canSeeQuantities()));
      return;
    }
    env.notify.error('This item is out of stock');
  }

  function addServiceToCart(service: PosService, quantity = 1) {
    const existing = lines().find((line) => line.id === service.id && isService(line));
    if (existing) {
      updateQuantity(existing.id, existing.quantity + quantity);
      return;
    }
    setLines([...lines(), buildNewServiceCartItem(service, quantity)]);
    env.notify.success(`${env.displayName(service.name)} added to cart`);
  }

  function updateUnitPrice(lineId: string, price: number) {
    if (!lines().some((current) => current.id === lineId) || !Number.isFinite(price)) return;
    setLines(setLineUnitPrice(lines(), lineId, price));
  }

  function setIsResellerSale(flag: boolean) {
    if (flag) {
      store.setState({ isResellerSale: true });
      return;
    }
    store.setState({ isResellerSale: false, markupType: null, cart: restoreListPrices(lines()) });
  }

  function updateSpotSourcing(lineId: string, config: SpotSourcingConfig | null, split?: SpotSplit | null) {
    const line = lines().find((current) => current.id === lineId);
    const product = findProduct(line ? productIdOf(line) : lineId);
    const shelfStock = product?.stock ?? (typeof line?.stock === 'number' ? line.stock : 0);
    const { cart, removedName } = updateCartSpotSourcing(
      lines(),
      lineId,
      config,
      shelfStock,
      env.allowSaleWithoutStock(),
      store.getState().isResellerSale,
      split,
    );
    setLines(cart);
    if (removedName) env.notify.warning(`${env.displayName(removedName)} removed from cart (no shelf stock available)`);
  }

  function repriceFromCatalog(): boolean {
    const current = lines();
    const products = env.products();
    if (products.length === 0 || current.length === 0) return false;
    // Only the entries of products in the cart cross into the core.
    const inCart = new Set(current.filter((line) => !isService(line)).map(productIdOf));
    const relevant = products.filter((product) => inCart.has(product.id));
    if (relevant.length === 0) return false;
    const { cart, repricedNames } = repriceCartFromCatalog(current, relevant);
    if (sameLines(cart, current)) return false;
    setLines(cart);
    if (repricedNames.length > 0) {
      env.notify.warning(`Price updated from the catalog: ${repricedNames.map((name) => env.displayName(name)).join(', ')}`);
    }
    return true;
  }

  return {
    addToCart,
    addServiceToCart,
    updateQuantity,
    removeFromCart,
    setDiscount: (discount) => store.setState({ discount, redeemedOption: null }),
    setDiscountType: (discountType) => store.setState({ discountType, redeemedOption: null }),
    redeemReward(option) {
      const reward: RedeemedOption = {
        id: option.id,
        label: option.label,
        pointsCost: option.points_cost,
        discountValue: option.discount_value,
      };
      store.setState({ discount: option.discount_value, discountType: 'fixed', redeemedOption: reward });
    },
    clearRedemption: () => store.setState({ discount: 0, redeemedOption: null }),
    updateUnitPrice,
    updateSpotSourcing,
    setIsResellerSale,
    setMarkupType: (markupType) => store.setState({ markupType }),
    repriceFromCatalog,
  };
}
