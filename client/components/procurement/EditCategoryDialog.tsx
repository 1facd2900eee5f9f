import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { useCore } from '../../lib/core';
import { errorDescription } from '../../lib/format/text';
import { queryKeys } from '../../lib/query';
import { useDisplayName } from '../../lib/ui';
import { Button, FormField, ResponsiveModal, SearchableInput } from '../ui';

export interface CategoryTarget {
  productId: string;
  productName: string | null;
  categoryName: string | null;
}

/** The store's category names, from the catalogue it already caches. */
function useCategoryNames(enabled: boolean): string[] {
  const core = useCore();
  const products = useQuery({ ...queryKeys.products.withDetails(), queryFn: () => core.call('getProductsWithDetails', []), enabled });
  return useMemo(() => {
    const names = new Set<string>();
    for (const row of products.data ?? []) {
      const name = row.category_name;
      if (typeof name === 'string' && name.trim()) names.add(name);
    }
    return [...names].sort((a, b) => a.localeCompare(b));
  }, [products.data]);
}

/** Files a product under another category (a new one is created when no category has that name). */
export function EditCategoryDialog({ target, onClose }: { target: CategoryTarget | null; onClose: () => void }) {
  const core = useCore();
  const queryClient = useQueryClient();
  const display = useDisplayName();
  const [text, setText] = useState('');
  const options = useCategoryNames(target !== null);
  useEffect(() => setText(target?.categoryName ?? ''), [target]);

  const save = useMutation({
    mutationFn: ({ productId, category }: { productId: string; category: string }) =>
      core.call('quickEditProduct', [productId, { category }]),
    onSuccess: () =>
      // The order's lines show the category through the product, which their keys do not name.
      queryClient.invalidateQueries({ predicate: (query) => query.queryKey[0] === 'purchase_order_details' }),
  });

  const name = text.trim();
  function submit() {
    if (!target || !name || save.isPending) return;
    save.mutate(
      { productId: target.productId, category: name },
      {
        onSuccess: () => {
          toast.success('Category updated');
          onClose();
        },
        onError: (error) => toast.error("Couldn't update the category", { description: errorDescription(error) }),
      },
    );
  }

  return (
    <ResponsiveModal
      open={target !== null}
      onOpenChange={(open) => !open && !save.isPending && onClose()}
      title="Edit category"
      description={target ? `Change the category ${display(target.productName)} is filed under. This updates the product itself, not just this delivery.` : undefined}
      footer={
        <Button onClick={submit} disabled={!name || save.isPending}>
          Save category
        </Button>
      }
    >
      <FormField label="Category">
        <SearchableInput value={text} onChange={setText} options={options} onCommit={setText} placeholder="Search or create a category" aria-label="Category" />
      </FormField>
    </ResponsiveModal>
  );
}
