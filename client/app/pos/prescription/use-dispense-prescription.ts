// `/pos?dispense_rx=<id>` (with `refill=1` for a refill), from the prescriptions page: the
// prescription's medications become the cart, and the screen keeps the prescription so the
// sale records it. Nothing is ever put over a sale being rung up: it waits for an empty cart.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { useHasPermission } from '../../../lib/auth';
import { usePOSCartStore } from '../../../lib/cart/store';
import type { POSCart } from '../../../lib/cart/use-pos-cart';
import { useCore } from '../../../lib/core';
import { matchPrescriptionItems, type PosProduct, type PrescriptionItemRow } from '../../../lib/core/pure-ops';
import type { DispensingPrescription } from '../types';

export const DISPENSE_RX_PARAM = 'dispense_rx';
export const REFILL_PARAM = 'refill';
export const PRESCRIPTION_LOADED = 'Prescription loaded into POS';
export const REFILL_LOADED = 'Refill loaded into POS';
export const NO_PRESCRIPTION_MATCH = 'Could not match prescription items to stock batch.';
export const PRESCRIPTION_LOAD_FAILED = 'Failed to load prescription.';

export interface DispensePrescription {
  prescription: DispensingPrescription | null;
  /** After the sale, or when the screen drops the prescription. */
  clearPrescription(): void;
}

/** Loads `dispense_rx` (with `refill`) into an empty cart once the product list is there. */
export function useDispensePrescription(products: readonly PosProduct[] | undefined, cart: POSCart): DispensePrescription {
  const core = useCore();
  const [params, setParams] = useSearchParams();
  const allowed = useHasPermission('dispense_prescriptions');
  const [prescription, setPrescription] = useState<DispensingPrescription | null>(null);
  const { restoreCart, ready } = cart;
  const rxId = params.get(DISPENSE_RX_PARAM);
  const isRefill = params.get(REFILL_PARAM) === '1';
  // The prescription being loaded or loaded from this address, so it is read once.
  const handled = useRef<string | null>(null);
  // The stored cart, not the hook's first answer (empty until the page has hydrated).
  const cartIsEmpty = () => usePOSCartStore.getState().cart.length === 0;

  useEffect(() => {
    if (!rxId) handled.current = null;
    if (!rxId || !allowed || !products || !ready || handled.current === rxId || !cartIsEmpty()) return;
    handled.current = rxId;
    const dropParams = () =>
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          next.delete(DISPENSE_RX_PARAM);
          next.delete(REFILL_PARAM);
          return next;
        },
        { replace: true, preventScrollReset: true },
      );
    void (async () => {
      try {
        const record = await core.call('getPrescriptionById', [rxId]);
        if (!record) throw new Error(`No prescription ${rxId} on this device.`);
        const items = await core.call('getPrescriptionItems', [rxId]);
        // Someone rang something up meanwhile: wait for that sale to end.
        if (!cartIsEmpty()) {
          handled.current = null;
          return;
        }
        // Only the entries named in the prescription cross into the core, in list order.
        const names = new Set(items.map((item) => item.product_name));
        const candidates = products.filter((product) => names.has(product.name));
        const lines = matchPrescriptionItems(items as PrescriptionItemRow[], candidates);
        if (lines.length === 0) {
          toast.error(NO_PRESCRIPTION_MATCH);
        } else {
          restoreCart(lines);
          setPrescription({ id: rxId, isRefill });
          toast.success(isRefill ? REFILL_LOADED : PRESCRIPTION_LOADED);
        }
      } catch (error) {
        console.error('Failed to load prescription to POS:', error);
        toast.error(PRESCRIPTION_LOAD_FAILED);
      }
      dropParams();
    })();
  }, [rxId, isRefill, allowed, products, ready, restoreCart, cart.cart, core, setParams]);

  const clearPrescription = useCallback(() => setPrescription(null), []);
  return { prescription, clearPrescription };
}
