// A check-only page, never shipped: a bare till (product buttons, the cart, a customer pick, a
// reward, "Charge" and "Preview") over the real cart, payment dialog and receipts, with the
// identity and store providers. The checkout bench times sales on it: the page marks the
// moment the core answers (`__lastSaleAt`), which the real till has no reason to expose.
import { useQuery } from '@tanstack/react-query';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { PaymentDialog, type PaymentAnswer } from '../../components/payment';
import { ProformaInvoiceDialog, SaleCompletedDialog } from '../../components/receipt';
import { Button } from '../../components/ui';
import { AuthProvider } from '../../lib/auth';
import { createCartActions, usePOSCart, usePOSCartStore, type RedemptionOption } from '../../lib/cart';
import { loadPageCore } from '../../lib/core/pure';
import { buildNewCartItem, cartFigures } from '../../lib/core/pure-ops';
import { useCore } from '../../lib/core';
import type { PosProduct, ReceiptRecord } from '../../lib/core/pure-ops';
import { formatCurrency } from '../../lib/format/currency';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient, queryKeys } from '../../lib/query';
import { StoreProvider } from '../../lib/store';

interface CustomerRow {
  id: string;
  first_name: string;
  last_name: string | null;
  phone: string | null;
}

function Till() {
  const core = useCore();
  const products = useQuery({
    ...queryKeys.pos.products(),
    queryFn: async () => (await core.call('getProductsWithStock', [])) as unknown as PosProduct[],
  });
  const customers = useQuery({
    ...queryKeys.customers.posList(),
    queryFn: async () => (await core.call('getAllCustomers', [])) as unknown as CustomerRow[],
  });
  const rewards = useQuery({
    queryKey: ['checkout-check', 'rewards'],
    meta: { tables: ['loyalty_redemption_options'] },
    queryFn: async () => (await core.call('getLoyaltyRedemptionOptions', [])) as unknown as RedemptionOption[],
  });
  const list = products.data ?? [];
  const cart = usePOSCart(list);
  const [customerId, setCustomerId] = useState('');
  const [paying, setPaying] = useState(false);
  const [quoting, setQuoting] = useState(false);
  const [receipt, setReceipt] = useState<ReceiptRecord | null>(null);
  const customer = customers.data?.find((row) => row.id === customerId) ?? null;
  const customerName = customer ? `${customer.first_name} ${customer.last_name ?? ''}`.trim() : '';

  const completed = (answer: PaymentAnswer) => {
    setCustomerId('');
    setReceipt(answer.receipt);
    Object.assign(globalThis, { __lastSale: answer, __lastSaleAt: performance.now() });
  };

  return (
    <main className="grid max-w-3xl gap-4 p-6">
      <div className="flex flex-wrap gap-2" id="products">
        {list.map((product) => (
          <Button key={product.id} variant="outline" data-product-id={product.id} onClick={() => cart.addToCart(product)}>
            {product.name}
          </Button>
        ))}
      </div>
      <label className="grid gap-1 text-sm">
        Customer
        <select id="customer" value={customerId} onChange={(event) => setCustomerId(event.target.value)} className="h-10 rounded-lg border px-2">
          <option value="">Walk-in</option>
          {(customers.data ?? []).map((row) => (
            <option key={row.id} value={row.id}>
              {row.first_name} {row.last_name ?? ''}
            </option>
          ))}
        </select>
      </label>
      <ul id="cart" className="grid gap-1">
        {cart.cart.map((line) => (
          <li key={line.id} data-line-id={line.id} data-quantity={line.quantity} className="flex justify-between">
            <span>
              {line.quantity} × {line.name}
            </span>
            <span>{formatCurrency(line.subtotal)}</span>
          </li>
        ))}
      </ul>
      <div className="flex flex-wrap gap-2">
        {(rewards.data ?? []).map((option) => (
          <Button key={option.id} variant="secondary" data-reward-id={option.id} onClick={() => cart.redeemReward(option)}>
            Redeem {option.label}
          </Button>
        ))}
      </div>
      <p id="reward">{cart.redeemedOption ? cart.redeemedOption.label : ''}</p>
      <p id="total" data-total={cart.total}>
        Total {formatCurrency(cart.total)}
      </p>
      <div className="flex gap-2">
        <Button id="charge" disabled={cart.cart.length === 0} onClick={() => setPaying(true)}>
          Charge {formatCurrency(cart.total)}
        </Button>
        <Button id="preview" variant="outline" disabled={cart.cart.length === 0} onClick={() => setQuoting(true)}>
          Preview
        </Button>
      </div>
      <PaymentDialog
        open={paying}
        onOpenChange={setPaying}
        total={cart.total}
        customer={customer ? { id: customer.id, name: customerName } : null}
        onClearReward={cart.clearRedemption}
        onCompleted={completed}
      />
      <SaleCompletedDialog receipt={receipt} open={receipt !== null} onOpenChange={(open) => !open && setReceipt(null)} />
      <ProformaInvoiceDialog
        open={quoting}
        onOpenChange={setQuoting}
        cart={cart.cart}
        subtotal={cart.subtotal}
        tax={cart.tax}
        discount={cart.calculatedDiscount}
        total={cart.total}
        customer={customer ? { name: customerName, phone: customer.phone } : null}
      />
    </main>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// The checks seed rows through the same core the page reads.
Object.assign(globalThis, {
  __checkoutCheck: {
    call: (op: string, args: unknown[]) => core.call(op as never, args as never),
    cartActionTimes,
  },
});

/** Milliseconds of one quantity change and the figures after it, on a cart of `lines` lines. */
async function cartActionTimes(lines: number, rounds: number): Promise<number[]> {
  await loadPageCore();
  const products: PosProduct[] = Array.from({ length: lines }, (_, i) => ({
    id: `bench-${i}`,
    name: `Bench product ${i}`,
    unit_price: 100 + i,
    stock: 1000,
    cost_price: 50,
  }));
  usePOSCartStore.setState({ cart: products.map((product) => buildNewCartItem(product)) });
  const quiet = () => undefined;
  const actions = createCartActions({
    products: () => products,
    allowSaleWithoutStock: () => false,
    canSeeQuantities: () => true,
    displayName: (name) => name ?? '',
    notify: { success: quiet, warning: quiet, error: quiet, undoable: quiet },
  });
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    actions.updateQuantity(`bench-${round % lines}`, 2 + (round % 7));
    const { cart, discount, discountType } = usePOSCartStore.getState();
    cartFigures(cart, discount, discountType, 7.5);
    actions.repriceFromCatalog();
    times.push(performance.now() - start);
  }
  usePOSCartStore.setState({ cart: [] });
  return times;
}

const router = createBrowserRouter([
  {
    path: '*',
    element: (
      <AuthProvider>
        <StoreProvider>
          <Till />
        </StoreProvider>
      </AuthProvider>
    ),
  },
]);
const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');
createRoot(container).render(
  <StrictMode>
    <RootLayout core={core} queryClient={queryClient}>
      <RouterProvider router={router} />
    </RootLayout>
  </StrictMode>,
);
