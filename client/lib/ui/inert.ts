// Makes the whole document inert but a few elements (a lock over the page): nothing else can take
// the focus, be clicked or read by assistive technology. What the page adds at the top of the
// document meanwhile (a dialog's portal) is made inert too. Answers the undo.

/** Marks elements that stay usable under a full-page lock (the window's own title bar). */
export const OUTSIDE_LOCK_ATTRIBUTE = 'data-outside-lock';

export function inertAllBut(keep: HTMLElement): () => void {
  const made: Element[] = [];
  const kept = () => [keep, ...Array.from(document.querySelectorAll(`[${OUTSIDE_LOCK_ATTRIBUTE}]`))];

  // Every element beside the kept ones goes inert; an ancestor of a kept one is entered instead.
  const cover = (element: Element, live: readonly Element[]) => {
    if (live.includes(element)) return;
    if (live.some((one) => element.contains(one))) {
      for (const child of Array.from(element.children)) cover(child, live);
      return;
    }
    if (element.hasAttribute('inert')) return;
    element.setAttribute('inert', '');
    made.push(element);
  };
  const live = kept();
  for (const child of Array.from(document.body.children)) cover(child, live);

  const observer = new MutationObserver((records) => {
    const now = kept();
    for (const record of records) for (const node of Array.from(record.addedNodes)) if (node instanceof Element) cover(node, now);
  });
  observer.observe(document.body, { childList: true });

  // A focus left behind (a menu that held it) moves into what stays.
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !live.some((one) => one.contains(active))) {
    active.blur();
    keep.querySelector<HTMLElement>('input:not([disabled]), button:not([disabled])')?.focus();
  }

  return () => {
    observer.disconnect();
    for (const element of made) element.removeAttribute('inert');
  };
}
