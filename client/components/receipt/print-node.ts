// Prints one element through a hidden frame, so the page itself is never reflowed for paper.
// The frame carries the page's stylesheets and the document's own page style.

/** How long the frame waits for its stylesheets before printing regardless. */
export const STYLESHEET_WAIT_MS = 3000;
/** How long the frame stays after the print dialog was asked for. */
export const FRAME_REMOVAL_MS = 500;

export const NO_FRAME_DOCUMENT = 'Could not access print iframe document.';
export const NO_FRAME_WINDOW = 'Could not access print iframe window.';

function escapeStyle(text: string): string {
  // A page style is CSS text; it must not close its own element.
  return text.replace(/<\/style/gi, '<\\/style');
}

function stylesheetsLoaded(doc: Document): Promise<void> {
  const links = Array.from(doc.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]'));
  const pending = links.filter((link) => !link.sheet);
  if (pending.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    let left = pending.length;
    const timer = setTimeout(resolve, STYLESHEET_WAIT_MS);
    const settle = () => {
      left -= 1;
      if (left <= 0) {
        clearTimeout(timer);
        resolve();
      }
    };
    for (const link of pending) {
      link.addEventListener('load', settle, { once: true });
      link.addEventListener('error', settle, { once: true });
    }
  });
}

/** Opens the print dialog for `element` with `pageStyle`; settles once the dialog was asked for. */
export async function printNode(element: HTMLElement, pageStyle: string): Promise<void> {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  Object.assign(frame.style, { position: 'fixed', right: '0', bottom: '0', width: '0', height: '0', border: '0' });
  document.body.appendChild(frame);
  const removeLater = () => setTimeout(() => frame.remove(), FRAME_REMOVAL_MS);

  const doc = frame.contentDocument;
  if (!doc) {
    frame.remove();
    throw new Error(NO_FRAME_DOCUMENT);
  }
  const styles = Array.from(document.querySelectorAll('link[rel="stylesheet"], style'))
    .map((node) => node.outerHTML)
    .join('\n');
  doc.open();
  doc.write(
    `<!doctype html><html><head><meta charset="utf-8">${styles}<style>${escapeStyle(pageStyle)}</style></head>` +
      `<body>${element.outerHTML}</body></html>`,
  );
  doc.close();

  const view = frame.contentWindow;
  if (!view) {
    frame.remove();
    throw new Error(NO_FRAME_WINDOW);
  }
  try {
    await stylesheetsLoaded(doc);
    view.focus();
    view.print();
  } finally {
    removeLater();
  }
}
