// Waits in component tests (`waitFor`, `findBy…`) give up after 1 s by default, which a busy
// 2-core machine can exceed while the page's work is still on its way.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: 10_000 });
}
