import { toast } from 'sonner';
import { Button, ResponsiveModal } from '../../../components/ui';
import { useDeleteProduct, useDeletionBlockers } from './queries';

export interface DeleteTarget {
  id: string;
  name: string;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** Asks what still depends on the product, then refuses or confirms the deletion. */
export function DeleteProductDialog({ product, onClose, onDeleted }: { product: DeleteTarget | null; onClose: () => void; onDeleted?: (id: string) => void }) {
  const blockers = useDeletionBlockers(product?.id ?? null);
  const deletion = useDeleteProduct();
  if (!product) return null;

  const close = () => {
    if (!deletion.isPending) onClose();
  };
  const ok = <Button onClick={close}>OK</Button>;
  let title = 'Delete Product';
  let body: string;
  let footer = ok;
  const found = blockers.data;
  if (blockers.isPending || blockers.isFetching) {
    body = 'Checking whether anything still depends on this product...';
    footer = <></>;
  } else if (blockers.isError || !found) {
    body = 'Failed to delete product';
  } else if (found.stockOnHand > 0) {
    title = "Can't Delete Product";
    body = `${product.name} still has ${found.stockOnHand} in stock. Clear the shelf or write the stock off with a stock audit first - deleting it now would leave those units counted in your stock value with no product to show for them.`;
  } else if (found.openPurchaseOrders > 0) {
    const n = found.openPurchaseOrders;
    title = "Can't Delete Product";
    body = `${product.name} is on ${n} open purchase order${plural(n, '', 's')}. Receive or cancel ${plural(n, 'it', 'them')} before deleting the product, or the delivery will have nowhere to book in.`;
  } else {
    body = `Are you sure you want to delete ${product.name}? It will be removed from the catalog and the till. Past sales and purchase orders stay on record. This can't be undone from here.`;
    footer = (
      <>
        <Button variant="outline" onClick={close} disabled={deletion.isPending}>
          Cancel
        </Button>
        <Button
          variant="destructive"
          disabled={deletion.isPending}
          onClick={() =>
            deletion.mutate(product.id, {
              onSuccess: () => {
                toast.success('Product deleted');
                onDeleted?.(product.id);
                onClose();
              },
              onError: (error) => toast.error(error instanceof Error && error.message ? error.message : 'Failed to delete product'),
            })
          }
        >
          Delete Product
        </Button>
      </>
    );
  }

  return (
    <ResponsiveModal open onOpenChange={(open) => (open ? undefined : close())} title={title} footer={<div className="flex justify-end gap-2">{footer}</div>}>
      <p className="pb-2 text-sm text-muted-foreground" data-testid="delete-product-text">
        {body}
      </p>
    </ResponsiveModal>
  );
}
