// The till (`/pos`): the catalogue on the left, the sale on the right (a drawer on narrow
// screens), and every dialog of a sale. The screen owns the customer, the prescription being
// dispensed and the dialogs; the tabs and the cart panel report taps and requests to it.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation } from 'react-router';
import { toast } from 'sonner';
import { HeldTransactionsDialog } from '../../components/held-sales';
import { CREDIT_NEEDS_CUSTOMER, PaymentDialog, type PaymentAnswer } from '../../components/payment';
import { ProformaInvoiceDialog, SaleCompletedDialog } from '../../components/receipt';
import { ReturnDialog, useReturnCompleted, useReturnSaleParam } from '../../components/returns';
import { CameraScannerDialog } from '../../components/scanner';
import { ConfirmDialog } from '../../components/ui';
import { usePOSCart } from '../../lib/cart';
import type { CustomerPick, Row } from '../../lib/core/operations';
import type { CartLine, PaymentMethod, PosProduct, PosService, ReceiptRecord } from '../../lib/core/pure-ops';
import { handleBarcodeScan } from '../../lib/search';
import { useWedgeScanner } from '../../lib/search/use-wedge-scanner';
import { useStore } from '../../lib/store';
import { useDisplayName } from '../../lib/ui/display-case';
import { useMediaQuery, WIDE_QUERY } from '../../lib/ui/hooks';
import { cn } from '../../lib/ui/cn';
import { isTouchDevice } from '../../lib/ui/pointer';
import { CartDrawer, CartPanel, type CartPanelProps } from './cart/CartPanel';
import { usePosCustomers } from './customer/queries';
import { PosHeader } from './header/PosHeader';
import { HistoryTab } from './history/HistoryTab';
import { useDispensePrescription } from './prescription/use-dispense-prescription';
import { ProductsTab } from './products/ProductsTab';
import { currentRow, useTillProducts } from './products/till-products';
import { ServicesTab } from './services/ServicesTab';
import { SpotSourcingDialog } from './spot-sourcing/SpotSourcingDialog';
import { PRESCRIPTION_LOCKED, tapOutcome } from './tap';
import type { PosCustomer, PosTab } from './types';
import { usePosShortcuts } from './use-pos-shortcuts';
import { usePosTab } from './use-pos-tab';

export const CLEAR_CART_TITLE = 'Clear Cart?';
export const CLEAR_CART_TEXT = 'All items in the current cart will be removed. This cannot be undone.';

// The catalogue redraws only when what it shows changes, not when a dialog of the till opens or
// closes (the receipt after a sale).
const CatalogueProducts = memo(ProductsTab);

const TAB_LABELS: Record<PosTab, string> = { products: 'Products', services: 'Services', history: 'History' };

const customerName = (customer: PosCustomer) => `${customer.first_name ?? ''} ${customer.last_name ?? ''}`.trim();

/** The address without its `tab`: the camera opens once for each such address. */
function scanAddress(search: string): string | null {
  const params = new URLSearchParams(search);
  if (params.get('action') !== 'scan') return null;
  params.delete('tab');
  return params.toString();
}

/** The till: `/pos`. */
export function POSSystem() {
  const location = useLocation();
  const { storeProfile } = useStore();
  const displayName = useDisplayName();
  const isWide = useMediaQuery(WIDE_QUERY);
  const { tab, canViewHistory, setTab } = usePosTab();

  const till = useTillProducts();
  const products = till.list;
  const list = useMemo(() => products ?? [], [products]);
  const catalogue = useMemo(() => till.catalogue ?? [], [till.catalogue]);
  const cart = usePOSCart(list);
  const { prescription, clearPrescription } = useDispensePrescription(products, cart);
  const returnParam = useReturnSaleParam();
  const returnCompleted = useReturnCompleted();
  const allowSaleWithoutStock = Number(storeProfile?.allow_sale_without_stock) === 1;

  const [searchText, setSearchText] = useState('');
  const [customer, setCustomer] = useState<PosCustomer | null>(null);
  const [payment, setPayment] = useState<{ open: boolean; method?: PaymentMethod }>({ open: false });
  const [receipt, setReceipt] = useState<ReceiptRecord | null>(null);
  const [quoting, setQuoting] = useState(false);
  const [heldOpen, setHeldOpen] = useState(false);
  const [cameraOpen, setCameraOpen] = useState(false);
  const [clearAsked, setClearAsked] = useState(false);
  const [historyReturn, setHistoryReturn] = useState<Row | null>(null);
  const [spotProduct, setSpotProduct] = useState<PosProduct | null>(null);
  const [spotLine, setSpotLine] = useState<CartLine | null>(null);
  const searchRef = useRef<HTMLInputElement | null>(null);
  const spotAdded = useRef(false);
  const catalogueRef = useRef<HTMLDivElement | null>(null);

  const focusSearch = useCallback(() => {
    searchRef.current?.focus();
    searchRef.current?.select();
  }, []);
  useEffect(focusSearch, [focusSearch]);
  // After an add the next name or code goes into the search field, never to the card that now
  // sits where the added one was. On a touch screen the on-screen keyboard would cover the grid
  // after every tap, so there the focus stays.
  const searchAfterAdd = useCallback(() => {
    if (!isTouchDevice()) focusSearch();
  }, [focusSearch]);

  // `action=scan` (the dashboard's scan button) opens the camera once for its address.
  const scannedFor = useRef<string | null>(null);
  const scanParam = scanAddress(location.search);
  useEffect(() => {
    if (scanParam === null || scannedFor.current === scanParam) return;
    scannedFor.current = scanParam;
    setCameraOpen(true);
  }, [scanParam]);

  // Taps and scans come with the catalogue's row; the rules read the product as it is now.
  const tapProduct = (tapped: PosProduct) => {
    const product = currentRow(till.fresh, tapped);
    switch (tapOutcome(product, { prescriptionLoaded: prescription !== null, allowSaleWithoutStock, cart: cart.cart })) {
      case 'locked':
        toast.info(PRESCRIPTION_LOCKED);
        return;
      case 'spot-source':
        setSpotLine(null);
        setSpotProduct(product);
        return;
      case 'add-spot-sourced':
      case 'add':
        cart.addToCart(product);
        if (searchText) setSearchText('');
        searchAfterAdd();
        return;
    }
  };

  const tapLatest = useRef(tapProduct);
  tapLatest.current = tapProduct;
  const onTapProduct = useCallback((product: PosProduct) => tapLatest.current(product), []);
  const productsSource = useMemo(
    () => ({ data: till.catalogue, isLoading: till.isLoading, isError: till.isError, refetch: till.refetch }),
    [till.catalogue, till.isLoading, till.isError, till.refetch],
  );

  const tapService = (service: PosService) => {
    cart.addServiceToCart(service);
    searchAfterAdd();
  };

  const lookUpBarcode = (text: string) =>
    handleBarcodeScan(text, catalogue, {
      onProduct: tapProduct,
      clearSearch: () => setSearchText(''),
      // Under a prescription the lock message is the only answer to a scan.
      success: (message) => void (prescription ? undefined : toast.success(message)),
      error: (message) => void toast.error(message),
      displayName,
    });

  const spotOpen = spotProduct !== null || spotLine !== null;
  useWedgeScanner(lookUpBarcode, !payment.open && receipt === null && !cameraOpen && !spotOpen);

  const openPayment = (method?: PaymentMethod) => {
    if (method === 'credit' && !customer) {
      toast.error(CREDIT_NEEDS_CUSTOMER);
      return;
    }
    setPayment({ open: true, method });
  };

  usePosShortcuts({
    focusSearch,
    pay: openPayment,
    hasLines: () => cart.cart.length > 0,
    searchText: () => searchText,
    clearSearch: () => setSearchText(''),
    // A prescription's lines are cleared only by editing the prescription.
    askClearCart: () => {
      if (!prescription) setClearAsked(true);
    },
  });

  const completed = (answer: PaymentAnswer) => {
    setCustomer(null);
    clearPrescription();
    setReceipt(answer.receipt);
  };

  // The held sale's customer, as the picker lists them.
  const customers = usePosCustomers();
  const selectHeldCustomer = async (customerId: string) => {
    const rows = customers.data ?? (await customers.refetch()).data ?? [];
    const found = (rows as CustomerPick[]).find((row) => row.id === customerId);
    if (found) setCustomer(found);
  };

  const returnSale = returnParam.sale ?? historyReturn;
  const closeReturn = () => {
    returnParam.clear();
    setHistoryReturn(null);
  };

  const panelProps: CartPanelProps = {
    cart,
    customer,
    onCustomerChange: setCustomer,
    prescription,
    onCharge: () => openPayment(),
    onPreview: () => setQuoting(true),
    onViewHeld: () => setHeldOpen(true),
    onClearRequest: () => setClearAsked(true),
    onSpotSource: (line) => {
      setSpotProduct(null);
      setSpotLine(line);
    },
  };

  const focusFirstCard = () => {
    const card = catalogueRef.current?.querySelector<HTMLElement>('[data-product-id], [data-service-id]');
    card?.focus();
  };

  const currency = typeof storeProfile?.currency === 'string' ? storeProfile.currency : null;

  return (
    <div className="flex h-full min-h-0 flex-col" data-pos data-pos-tab={tab}>
      <PosHeader
        tab={tab}
        searchText={searchText}
        onSearchChange={setSearchText}
        onSearchEnter={lookUpBarcode}
        onSearchArrowDown={focusFirstCard}
        searchRef={searchRef}
        onScan={() => setCameraOpen(true)}
        onViewHeld={() => setHeldOpen(true)}
      />
      <div className="flex min-h-0 flex-1">
        <section className="flex min-w-0 flex-1 flex-col" aria-label="Catalogue">
          <nav className="flex gap-1 border-b px-3 pt-2 sm:px-4" role="tablist" aria-label="Till sections">
            {(['products', 'services', ...(canViewHistory ? (['history'] as const) : [])] as PosTab[]).map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                data-pos-tab-button={name}
                onClick={() => setTab(name)}
                className={cn(
                  '-mb-px border-b-2 px-3 py-2 text-sm font-medium',
                  tab === name ? 'border-primary text-foreground' : 'border-transparent text-muted-foreground hover:text-foreground',
                )}
              >
                {TAB_LABELS[name]}
              </button>
            ))}
          </nav>
          <div
            ref={catalogueRef}
            className={cn('flex min-h-0 flex-1 flex-col px-3 pt-3 sm:px-4', isWide ? 'pb-3' : 'pb-16')}
            data-pos-catalogue
            data-search-text={searchText}
          >
            {tab === 'products' ? (
              <CatalogueProducts products={productsSource} freshRows={till.fresh} cart={cart} searchText={searchText} onTapProduct={onTapProduct} />
            ) : null}
            {tab === 'services' ? <ServicesTab searchText={searchText} onClearSearch={() => setSearchText('')} onTapService={tapService} /> : null}
            {tab === 'history' ? <HistoryTab onReturn={setHistoryReturn} /> : null}
          </div>
        </section>
        {isWide ? (
          <aside className="flex w-[380px] shrink-0 flex-col border-l bg-card p-4 xl:w-[420px]">
            <CartPanel {...panelProps} />
          </aside>
        ) : null}
      </div>
      {!isWide ? <CartDrawer {...panelProps} /> : null}

      <PaymentDialog
        open={payment.open}
        onOpenChange={(open) => setPayment((current) => ({ ...current, open }))}
        initialMethod={payment.method}
        total={cart.total}
        customer={customer ? { id: customer.id, name: customerName(customer) } : null}
        prescriptionId={prescription?.id ?? null}
        isRefill={prescription?.isRefill ?? false}
        onClearReward={cart.clearRedemption}
        onCompleted={completed}
      />
      <SaleCompletedDialog receipt={receipt} open={receipt !== null} onOpenChange={(open) => !open && setReceipt(null)} onClosed={focusSearch} />
      <ProformaInvoiceDialog
        open={quoting}
        onOpenChange={setQuoting}
        cart={cart.cart}
        subtotal={cart.subtotal}
        tax={cart.tax}
        discount={cart.calculatedDiscount}
        total={cart.total}
        customer={customer ? { name: customerName(customer), phone: customer.phone } : null}
      />
      <HeldTransactionsDialog open={heldOpen} onOpenChange={setHeldOpen} currency={currency} onSelectCustomer={(id) => void selectHeldCustomer(id)} />
      <ReturnDialog
        sale={returnSale}
        open={returnSale !== null}
        onOpenChange={(open) => !open && closeReturn()}
        onSuccess={() => void returnCompleted()}
        currency={currency}
      />
      <SpotSourcingDialog
        open={spotOpen}
        onOpenChange={(open) => {
          if (open) return;
          setSpotProduct(null);
          setSpotLine(null);
        }}
        product={spotProduct}
        line={spotLine}
        cart={cart}
        onAdded={() => {
          setSearchText('');
          spotAdded.current = true;
        }}
        onCloseAutoFocus={(event) => {
          // Cancelled, the focus goes back to the card; after an add, to the search field.
          if (!spotAdded.current) return;
          spotAdded.current = false;
          if (isTouchDevice()) return;
          event.preventDefault();
          focusSearch();
        }}
      />
      <CameraScannerDialog isOpen={cameraOpen} onClose={() => setCameraOpen(false)} onScanSuccess={lookUpBarcode} />
      <ConfirmDialog
        open={clearAsked}
        onOpenChange={setClearAsked}
        title={CLEAR_CART_TITLE}
        description={CLEAR_CART_TEXT}
        confirmLabel="Clear Cart"
        onConfirm={cart.clearCart}
      />
    </div>
  );
}
