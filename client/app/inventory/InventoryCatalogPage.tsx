import { CatalogTab } from './catalog/CatalogTab';

/** /inventory/catalog: the Catalog tab, on its own until the inventory page's tabs exist. */
export function InventoryCatalogPage() {
  return (
    <div className="mx-auto grid w-full max-w-6xl gap-4 px-4 pt-[calc(var(--ostra-top)+16px)] pb-6">
      <h1 className="font-display text-lg font-semibold">Catalog</h1>
      <CatalogTab />
    </div>
  );
}
