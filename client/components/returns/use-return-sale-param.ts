// `/pos?return_sale=<sale id>` (from the prescriptions page): loads the sale and opens the
// return dialog for it, then takes the parameter out of the address, keeping the others.
import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { toast } from 'sonner';
import { useAuth } from '../../lib/auth';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';

export const RETURN_SALE_PARAM = 'return_sale';
export const SALE_NOT_FOUND = 'Could not find that sale.';
export const RETURN_NOT_ALLOWED = "You don't have permission to process returns.";

export interface ReturnSaleParam {
  /** The sale to open the return dialog for; null when none. */
  sale: Row | null;
  clear(): void;
}

export function useReturnSaleParam(): ReturnSaleParam {
  const core = useCore();
  const { user } = useAuth();
  const [params, setParams] = useSearchParams();
  const [sale, setSale] = useState<Row | null>(null);
  const saleId = params.get(RETURN_SALE_PARAM);
  const userId = user?.id ?? null;
  const role = user?.role ?? null;
  const handled = useRef<string | null>(null);

  useEffect(() => {
    if (!saleId || !userId || handled.current === saleId) return;
    handled.current = saleId;
    const dropParam = () =>
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          next.delete(RETURN_SALE_PARAM);
          return next;
        },
        { replace: true, preventScrollReset: true },
      );
    void (async () => {
      try {
        // The right is asked of the core with the user's group, not of the page's first
        // answer, which holds nothing until the group has loaded.
        const group = await core.call('getUserPermissionGroup', [userId]);
        const allowed = await core.call('hasPermission', [{ id: userId, role }, group, 'void_refund_sales']);
        if (!allowed) {
          toast.error(RETURN_NOT_ALLOWED);
          dropParam();
          return;
        }
        const found = await core.call('getSaleById', [saleId]);
        if (found) setSale(found);
        else toast.error(SALE_NOT_FOUND);
        dropParam();
      } catch (error) {
        // The address stays, so a reload can try again.
        console.error('Failed to load sale for return:', error);
        handled.current = null;
      }
    })();
  }, [saleId, userId, role, core, setParams]);

  return { sale, clear: () => setSale(null) };
}
