// A check-only page, never shipped: a bare order list (one button per order, the chosen order's
// lines and "Receive") hosting the receive panel, with the identity and store providers, so
// browser tests can receive orders against the worker core.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { ReceivePanel } from '../../components/procurement';
import { Button } from '../../components/ui';
import { AuthProvider } from '../../lib/auth';
import { getPurchaseOrderDisplayNumber, getPurchaseOrderStatusLabel, useLineRulesReady, usePurchaseOrder, usePurchaseOrders } from '../../lib/procurement';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';
import { StoreProvider } from '../../lib/store';

function OrderDetails({ orderId }: { orderId: string }) {
  const order = usePurchaseOrder(orderId);
  const [receiving, setReceiving] = useState(false);
  if (!order.data) return <p id="order-missing">{order.isLoading ? 'Loading...' : 'No such order'}</p>;
  if (receiving) return <ReceivePanel order={order.data} onClose={() => setReceiving(false)} />;
  return (
    <section id="order-details" data-status={order.data.status} className="grid gap-2">
      <h2 className="font-display text-lg font-semibold">{getPurchaseOrderDisplayNumber(order.data.id)}</h2>
      <p>
        {order.data.vendor_name} · {getPurchaseOrderStatusLabel(String(order.data.status))}
      </p>
      <ul className="grid gap-1 text-sm">
        {order.data.items.map((item) => (
          <li key={item.id} data-item-id={item.id} data-received={item.quantity_received ?? 0}>
            {item.product_name}: {item.quantity_received ?? 0} / {item.bulk_quantity}
          </li>
        ))}
      </ul>
      <div>
        <Button id="receive" onClick={() => setReceiving(true)}>
          Receive
        </Button>
      </div>
    </section>
  );
}

function Orders() {
  const ready = useLineRulesReady();
  const orders = usePurchaseOrders();
  const [chosen, setChosen] = useState<string | null>(null);
  if (!ready) return <p>Loading...</p>;
  return (
    <main className="mx-auto grid max-w-6xl gap-4 p-4">
      <div className="flex flex-wrap gap-2" id="orders">
        {(orders.data ?? []).map((order) => (
          <Button key={order.id} variant={order.id === chosen ? 'default' : 'outline'} data-order-id={order.id} onClick={() => setChosen(order.id)}>
            {getPurchaseOrderDisplayNumber(order.id)}
          </Button>
        ))}
      </div>
      {chosen ? <OrderDetails orderId={chosen} /> : null}
    </main>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);
// The checks seed rows through the same core the page reads.
Object.assign(globalThis, { __procurementCheck: { call: (op: string, args: unknown[]) => core.call(op as never, args as never) } });

const router = createBrowserRouter([
  {
    path: '*',
    element: (
      <AuthProvider>
        <StoreProvider>
          <Orders />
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
