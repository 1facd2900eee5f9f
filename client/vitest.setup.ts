// Waits in component tests (`waitFor`, `findBy…`) give up after 1 s by default, which a busy
// 2-core machine can exceed while the page's work is still on its way.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: 10_000 });
}

// jsdom has no media queries; components that ask (the toaster's colour scheme, dialogs that
// turn into drawers) get "no match". A test that needs another answer sets its own.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
}
