// The till's header: the title, the search field, the camera, full screen and held sales.
import { ArrowLeft, Maximize2, Minimize2, ScanLine, X } from 'lucide-react';
import type { KeyboardEvent, Ref } from 'react';
import { Link } from 'react-router';
import { HeldTransactionsButton } from '../../../components/held-sales';
import { Button, SearchInput } from '../../../components/ui';
import { APP_NAME } from '../../../lib/constants/app';
import { useStore } from '../../../lib/store';
import type { PosTab } from '../types';
import { useDocumentFullscreen } from './use-document-fullscreen';

export const PRODUCTS_PLACEHOLDER = 'Search products or SKU';
export const SERVICES_PLACEHOLDER = 'Search services (e.g. massage, styling)...';

export interface PosHeaderProps {
  tab: PosTab;
  searchText: string;
  onSearchChange(text: string): void;
  /** Enter in the field: the text is looked up as a barcode. */
  onSearchEnter(text: string): void;
  /** Arrow down from the field moves into the catalogue. */
  onSearchArrowDown?(): void;
  searchRef: Ref<HTMLInputElement>;
  onScan(): void;
  onViewHeld(): void;
}

export function PosHeader({ tab, searchText, onSearchChange, onSearchEnter, onSearchArrowDown, searchRef, onScan, onViewHeld }: PosHeaderProps) {
  const { storeProfile } = useStore();
  const { isFullscreen, toggle } = useDocumentFullscreen();
  const storeName = typeof storeProfile?.name === 'string' && storeProfile.name.trim() ? storeProfile.name : APP_NAME;

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter' && searchText.trim()) {
      event.preventDefault();
      onSearchEnter(searchText);
    } else if (event.key === 'ArrowDown' && onSearchArrowDown) {
      event.preventDefault();
      onSearchArrowDown();
    }
  }

  return (
    <header className="flex flex-col gap-2 border-b bg-card px-3 py-2 sm:px-4" data-pos-header>
      <div className="flex items-center gap-2">
        <Button asChild variant="ghost" size="icon" className="lg:hidden">
          <Link to="/dashboard" aria-label="Back to dashboard" title="Back to dashboard">
            <ArrowLeft className="size-4" />
          </Link>
        </Button>
        <div className="min-w-0 flex-1">
          <h1 className="text-lg font-semibold leading-tight">Point of sale</h1>
          <p className="truncate text-xs text-muted-foreground" data-pos-store-name>
            {storeName}
          </p>
        </div>
        <Button variant="outline" onClick={onScan} aria-label="Scan" data-testid="pos-scan">
          <ScanLine className="size-4" />
          <span className="hidden sm:inline">Scan</span>
        </Button>
        <Button
          variant="outline"
          size="icon"
          onClick={toggle}
          aria-label={isFullscreen ? 'Exit fullscreen' : 'Enter fullscreen'}
          title={isFullscreen ? 'Exit fullscreen' : 'Enter fullscreen'}
          data-testid="pos-fullscreen"
        >
          {isFullscreen ? <Minimize2 className="size-4" /> : <Maximize2 className="size-4" />}
        </Button>
        <HeldTransactionsButton onOpen={onViewHeld} />
      </div>
      <div className="relative">
        <SearchInput
          ref={searchRef}
          id="pos-search"
          value={searchText}
          placeholder={tab === 'services' ? SERVICES_PLACEHOLDER : PRODUCTS_PLACEHOLDER}
          aria-label={tab === 'services' ? SERVICES_PLACEHOLDER : PRODUCTS_PLACEHOLDER}
          autoComplete="off"
          onChange={(event) => onSearchChange(event.target.value)}
          onKeyDown={onKeyDown}
          className="[&_input]:pr-9 [&_input::-webkit-search-cancel-button]:hidden"
        />
        {searchText ? (
          <button
            type="button"
            aria-label="Clear search"
            className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-muted-foreground hover:bg-muted"
            onClick={() => onSearchChange('')}
          >
            <X className="size-4" />
          </button>
        ) : null}
      </div>
    </header>
  );
}
