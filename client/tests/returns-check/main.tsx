// A check-only page, never shipped: a bare till with the search box, the wedge scanner, the
// cart with "Hold" and the reseller switch, the held sales, and a recent-sales list whose rows
// open the return dialog and the transaction details, so browser tests can drive them against
// the worker core until the point-of-sale screen exists.
import { useQuery } from '@tanstack/react-query';
import { StrictMode, useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { toast } from 'sonner';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { HeldCountChip, HeldTransactionsButton, HeldTransactionsDialog, HoldButton } from '../../components/held-sales';
import { ResellerSaleSwitch } from '../../components/reseller';
import { ReturnDialog, useReturnCompleted, useReturnSaleParam } from '../../components/returns';
import { TransactionDetailsDialog } from '../../components/sales-records';
import { Button } from '../../components/ui';
import { AuthProvider } from '../../lib/auth';
import { usePOSCart } from '../../lib/cart';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { loadPageCore } from '../../lib/core/pure';
import { buildNewCartItem, cartFigures, lineSubtotal, updateUnitPrice, type CartLine, type PosProduct } from '../../lib/core/pure-ops';
import { formatCurrency } from '../../lib/format/currency';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient, queryKeys } from '../../lib/query';
import { handleBarcodeScan } from '../../lib/search';
import { useWedgeScanner } from '../../lib/search/use-wedge-scanner';
import { StoreProvider } from '../../lib/store';

interface CustomerRow {
  id: string;
  first_name: string;
  last_name: string | null;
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
  const sales = useQuery({ ...queryKeys.sales.recent('all', {}), queryFn: () => core.call('getRecentSales', [null, null]) });
  const list = products.data ?? [];
  const cart = usePOSCart(list);
  const [customerId, setCustomerId] = useState('');
  const [search, setSearch] = useState('');
  const [heldOpen, setHeldOpen] = useState(false);
  const [returning, setReturning] = useState<Row | null>(null);
  const [details, setDetails] = useState<Row | null>(null);
  const returnCompleted = useReturnCompleted();
  const fromAddress = useReturnSaleParam();
  useEffect(() => {
    if (fromAddress.sale) {
      setReturning(fromAddress.sale);
      fromAddress.clear();
    }
  }, [fromAddress]);

  const scan = useCallback(
    (text: string) =>
      handleBarcodeScan(text, list, {
        onProduct: (product) => cart.addToCart(product),
        clearSearch: () => setSearch(''),
        success: (message) => void toast.success(message),
        error: (message) => void toast.error(message),
      }),
    [list, cart],
  );
  useWedgeScanner(scan, returning === null);

  // What reaches the page's own key handlers once the wedge listener has had its turn.
  useEffect(() => {
    const seen: string[] = [];
    Object.assign(globalThis, { __pageKeys: seen });
    const record = (event: KeyboardEvent) => void seen.push(event.key);
    window.addEventListener('keydown', record);
    return () => window.removeEventListener('keydown', record);
  }, []);

  return (
    <main className="grid max-w-4xl gap-4 p-6">
      <div className="flex flex-wrap items-center gap-2">
        <input
          id="search"
          className="h-10 flex-1 rounded-lg border px-3"
          placeholder="Search products or SKU"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && search.trim()) scan(search);
          }}
        />
        <HeldTransactionsButton onOpen={() => setHeldOpen(true)} />
      </div>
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
      <ResellerSaleSwitch
        lineCount={cart.cart.length}
        isResellerSale={cart.isResellerSale}
        markupType={cart.markupType}
        onResellerSaleChange={cart.setIsResellerSale}
        onMarkupTypeChange={cart.setMarkupType}
      />
      <ul id="cart" className="grid gap-1">
        {cart.cart.map((line) => (
          <li key={line.id} data-line-id={line.id} data-quantity={line.quantity} data-unit-price={line.unit_price} className="flex justify-between">
            <span>
              {line.quantity} × {line.name}
            </span>
            <span>{formatCurrency(line.subtotal)}</span>
          </li>
        ))}
      </ul>
      <p id="cart-state" data-discount={cart.discount} data-discount-type={cart.discountType} data-reseller={String(cart.isResellerSale)} data-markup={cart.markupType ?? ''}>
        Total {formatCurrency(cart.total)}
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <HoldButton customerId={customerId || null} onHeld={() => setCustomerId('')} />
        <HeldCountChip onOpen={() => setHeldOpen(true)} />
      </div>
      <HeldTransactionsDialog open={heldOpen} onOpenChange={setHeldOpen} currency="NGN" onSelectCustomer={setCustomerId} />
      <ul id="sales" className="grid gap-2">
        {(sales.data ?? []).map((sale) => (
          <li key={sale.id} data-sale-id={sale.id} data-status={sale.payment_status ?? ''} className="flex items-center justify-between gap-2 rounded border p-2 text-sm">
            <span>
              {sale.transaction_number} · {formatCurrency(sale.total_amount)} · {sale.payment_status}
            </span>
            <span className="flex gap-2">
              <Button size="sm" variant="outline" onClick={() => setDetails(sale)}>
                Details
              </Button>
              <Button size="sm" onClick={() => setReturning(sale)}>
                Return
              </Button>
            </span>
          </li>
        ))}
      </ul>
      <ReturnDialog sale={returning} open={returning !== null} onOpenChange={(open) => !open && setReturning(null)} currency="NGN" onSuccess={() => void returnCompleted()} />
      <TransactionDetailsDialog sale={details} open={details !== null} onOpenChange={(open) => !open && setDetails(null)} currency="NGN" onReturn={setReturning} />
    </main>
  );
}

interface SaleLine {
  productId: string;
  quantity: number;
  unitPrice?: number;
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);

/** Rings up a sale through the real checkout, as the till would. */
async function sell(lines: SaleLine[], options: { customerId?: string | null; paymentMethod?: 'cash' | 'credit'; markupType?: 'reseller' | 'store' | null } = {}) {
  await loadPageCore();
  const products = (await core.call('getProductsWithStock', [])) as unknown as PosProduct[];
  let cart: CartLine[] = lines.map(({ productId, quantity }) => {
    const product = products.find((p) => p.id === productId);
    if (!product) throw new Error(`no product ${productId}`);
    return { ...buildNewCartItem(product), quantity };
  });
  for (const { productId, unitPrice } of lines) if (unitPrice !== undefined) cart = updateUnitPrice(cart, productId, unitPrice);
  cart = cart.map((line) => ({ ...line, subtotal: lineSubtotal(line.unit_price, line.quantity) }));
  const { total } = cartFigures(cart, 0, 'fixed', 0);
  const method = options.paymentMethod ?? 'cash';
  return core.call('handlePayment', [
    {
      cart,
      discount: 0,
      discountType: 'fixed',
      redeemedOption: null,
      isResellerSale: Boolean(options.markupType),
      markupType: options.markupType ?? null,
      customerId: options.customerId ?? null,
      prescriptionId: null,
      isRefill: false,
      paymentMethod: method,
      amountPaid: method === 'cash' ? String(total) : '0',
      selectedAccountId: '',
      paymentSplits: [],
      saleNote: '',
      total,
    },
  ]);
}

// The checks seed rows through the same core the page reads.
Object.assign(globalThis, { __returnsCheck: { call: (op: string, args: unknown[]) => core.call(op as never, args as never), sell } });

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
