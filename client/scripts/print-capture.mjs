// Catches what the receipt printer hands to its print frame, instead of opening the print dialog.

/**
 * From now on, each print frame added to the page records its document on print.
 * @param {import('playwright-core').Page} page
 */
export async function capturePrints(page) {
  await page.evaluate(() => {
    /** @type {Array<{ html: string, text: string, style: string }>} */
    const seen = [];
    /** @type {any} */ (globalThis).__printed = seen;
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of Array.from(change.addedNodes)) {
          if (!(node instanceof HTMLIFrameElement) || !node.contentWindow) continue;
          const frame = node;
          /** @type {any} */ (frame.contentWindow).print = () => {
            const doc = frame.contentDocument;
            const styles = doc ? Array.from(doc.querySelectorAll('style')).map((s) => s.textContent ?? '') : [];
            seen.push({ html: doc?.body.innerHTML ?? '', text: doc?.body.textContent ?? '', style: styles.join('\n') });
          };
        }
    }).observe(document.body, { childList: true });
  });
}

/**
 * Waits for the `count`-th print and answers it.
 * @param {import('playwright-core').Page} page
 * @param {number} [count]
 * @returns {Promise<{ html: string, text: string, style: string }>}
 */
export async function nthPrint(page, count = 1) {
  await page.waitForFunction((n) => /** @type {any} */ (globalThis).__printed.length >= n, count, { timeout: 15_000 });
  return page.evaluate((n) => /** @type {any} */ (globalThis).__printed[n - 1], count);
}
