// The page's local storage, where a page has one (a worker, a locked-down browser may not).

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function pageLocalStorage(): KeyValueStorage | null {
  try {
    const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
    // Some browsers throw on access rather than on the property read.
    storage?.getItem('tavimor_probe');
    return storage ?? null;
  } catch {
    return null;
  }
}
