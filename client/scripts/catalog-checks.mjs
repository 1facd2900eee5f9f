// @ts-check
// The Catalog tab and the camera scanner in headless Chromium over the worker core: search
// with the closest-names banner, each inventory filter, a sort, inline price and stock edits,
// refused and allowed deletions, the permission-gated delete, and the scanner reading a
// CODE128 clip from Chromium's fake camera (and its denied path).
import JsBarcode from 'jsbarcode';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { clientDir, expect } from './harness.mjs';

const shotDir = resolve(clientDir, '..', 'test-output', 'catalog');
const STORE = 'store-1';
const DAY = 86_400_000;
const day = (/** @type {number} */ offsetDays) => new Date(Date.now() + offsetDays * DAY).toISOString().slice(0, 10);

/**
 * A YUV 4:2:0 clip of one white frame with `text` as a CODE128 barcode across the middle, as
 * Chromium's fake capture device plays it.
 * @param {string} text
 * @param {string} folder
 */
export function code128Clip(text, folder) {
  /** @type {any} */
  const target = {};
  JsBarcode(target, text, { format: 'CODE128' });
  /** @type {string} */
  const modules = target.encodings.map((/** @type {{ data: string }} */ e) => e.data).join('');
  const width = 640;
  const height = 480;
  const moduleWidth = Math.floor((width - 80) / modules.length);
  expect(moduleWidth >= 2, `the code ${text} is too long for the clip`);
  const left = Math.floor((width - modules.length * moduleWidth) / 2);
  const luma = Buffer.alloc(width * height, 235);
  for (let y = 140; y < 340; y++) {
    for (let m = 0; m < modules.length; m++) {
      if (modules[m] !== '1') continue;
      luma.fill(16, y * width + left + m * moduleWidth, y * width + left + (m + 1) * moduleWidth);
    }
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), luma, chroma]);
  const file = join(folder, 'code128.y4m');
  writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\n`), frame, frame]));
  return file;
}

/**
 * The catalogue the checks start from, written through the page's core.
 * @param {import('playwright-core').Page} page
 */
async function seedCatalogue(page) {
  const seed = {
    store: STORE,
    past: day(-400),
    soon: day(30),
    far: day(800),
  };
  await page.evaluate(async (s) => {
    const { call } = /** @type {any} */ (globalThis).__catalogCheck;
    await call('insert', ['stores', { id: s.store, name: 'Main Pharmacy', store_type: 'pharmacy' }]);
    let minute = 0;
    /** @param {string} id @param {string} name @param {Record<string, unknown>} extra */
    const product = (id, name, extra = {}) =>
      call('insert', [
        'products',
        {
          id,
          name,
          generic_name: name.split(' ')[0],
          selling_price: 100,
          reorder_level: 10,
          store_id: s.store,
          created_at: `2026-01-01T00:${String(minute++).padStart(2, '0')}:00.000Z`,
          ...extra,
        },
      ]);
    /** @param {string} id @param {string} productId @param {number} units @param {string | null} expiry */
    const batch = async (id, productId, units, expiry) => {
      await call('insert', ['stock_batches', { id, product_id: productId, batch_number: `PO-${id}`, expiry_date: expiry, quantity: 0, cost_price: 50, store_id: s.store }]);
      await call('insert', ['stock_movements', { product_id: productId, stock_batch_id: id, movement_type: 'purchase', quantity: units, unit_cost: 50, store_id: s.store }]);
    };
    await product('p-para', 'Paracetamol 500mg');
    await batch('b-para', 'p-para', 40, s.far);
    await product('p-amox', 'Amoxicillin 250mg');
    await batch('b-amox', 'p-amox', 5, s.soon);
    await product('p-vitc', 'Vitamin C');
    await product('p-syrup', 'Expired Syrup');
    await batch('b-syrup', 'p-syrup', 4, s.past);
    await product('p-drops', 'Cough Drops');
    await call('insert', ['purchase_orders', { id: 'po-1', status: 'pending', store_id: s.store }]);
    await call('insert', ['purchase_order_items', { id: 'poi-1', po_id: 'po-1', product_id: 'p-drops', bulk_quantity: 1, units_per_bulk: 1, unit_cost: 10, subtotal: 10 }]);
    await product('p-band', 'Old Bandage');
    await product('p-off', 'Switched Off', { is_active: 0, reorder_level: 5 });
    await batch('b-off', 'p-off', 20, null);
    await product('p-owed', 'Owed Tabs', { reorder_level: 2 });
    await batch('b-owed', 'p-owed', 15, s.far);
    await call('insert', ['stock_movements', { product_id: 'p-owed', movement_type: 'sale', quantity: 3, reference_type: 'backorder', reference_id: 'sale-9', store_id: s.store }]);
  }, seed);
}

/**
 * Opens the catalogue signed in as `user`, seeded once.
 * @param {import('playwright-core').Page} page
 * @param {string} origin
 * @param {Record<string, unknown>} user
 */
async function openCatalogue(page, origin, user) {
  await page.goto(`${origin}/favicon.svg`);
  await page.evaluate((u) => localStorage.setItem('tavim_user', JSON.stringify(u)), user);
  await page.goto(`${origin}/tests/catalog-check.html`);
  await page.waitForFunction(() => Boolean(/** @type {any} */ (globalThis).__catalogCheck));
  await seedCatalogue(page);
  await page.reload();
  await page.waitForSelector('[role=row][data-product-id="p-para"]', { timeout: 15_000 });
}

/** @param {import('playwright-core').Page} page */
const listedIds = (page) =>
  page.$$eval('[role=row][data-product-id]', (rows) =>
    rows.sort((a, b) => parseFloat(/** @type {HTMLElement} */ (a).style.top) - parseFloat(/** @type {HTMLElement} */ (b).style.top)).map((r) => r.getAttribute('data-product-id')),
  );

/**
 * Waits until the listed product ids are `want` (in order when `ordered`).
 * @param {import('playwright-core').Page} page
 * @param {string[]} want
 * @param {string} what
 * @param {boolean} [ordered]
 */
async function listIs(page, want, what, ordered = false) {
  const key = (/** @type {(string | null)[]} */ ids) => (ordered ? ids : [...ids].sort()).join(',');
  const target = key(want);
  const deadline = Date.now() + 5_000;
  let shown = await listedIds(page);
  while (key(shown) !== target && Date.now() < deadline) {
    await page.waitForTimeout(50);
    shown = await listedIds(page);
  }
  expect(key(shown) === target, `${what}: listed ${shown.join(', ')} instead of ${want.join(', ')}`);
}

/** @param {import('playwright-core').Page} page @param {string} label */
async function chooseInventory(page, label) {
  await page.click('button:has-text("Inventory:")');
  await page.click(`[role=menuitemradio]:has-text("${label}")`);
}

/** @param {import('playwright-core').Page} page @param {string} id */
async function openDelete(page, id) {
  await page.click(`[role=row][data-product-id="${id}"] button[aria-label^="Actions for"]`);
  await page.click('[role=menuitem]:has-text("Delete product")');
}

/** @param {import('playwright-core').Page} page */
async function dialogText(page) {
  const text = await page.waitForSelector('[data-testid=delete-product-text]:not(:has-text("Checking whether"))', { timeout: 10_000 });
  return (await text.textContent()) ?? '';
}

const ADMIN = { id: 'u-admin', first_name: 'Ada', username: 'ada', role: 'admin', store_id: STORE };
const CASHIER = { id: 'u-cash', first_name: 'Cal', username: 'cal', role: 'cashier', store_id: STORE };

/**
 * @param {{ origin: string }} server
 * @param {{ withPage: (body: (page: import('playwright-core').Page) => Promise<void>, options?: any) => Promise<void>, stub: boolean, SkipCheck: new (message: string) => Error }} tools
 */
export function catalogChecks(server, { withPage, stub, SkipCheck }) {
  const needsCore = () => {
    if (stub) throw new SkipCheck('the JavaScript stand-in core has no business operations');
  };
  return [
    {
      name: 'catalogue: closest-names banner, fast typing, each filter, a sort, inline price and stock edits, refused and allowed deletes',
      run: () =>
        withPage(async (page) => {
          needsCore();
          mkdirSync(shotDir, { recursive: true });
          await openCatalogue(page, server.origin, ADMIN);
          const all = ['p-owed', 'p-off', 'p-band', 'p-drops', 'p-syrup', 'p-vitc', 'p-amox', 'p-para'];
          await listIs(page, all, 'the whole catalogue, newest first', true);
          await page.screenshot({ path: join(shotDir, 'catalog-wide.png') });

          const search = page.getByPlaceholder('Search by name or SKU');
          await search.fill('amoxcilin');
          await page.waitForSelector('[data-testid=fuzzy-banner]');
          const banner = await page.textContent('[data-testid=fuzzy-banner]');
          expect(banner === 'Did you mean? (No exact matches found. Showing closest names.)', `banner ${banner}`);
          await listIs(page, ['p-amox'], 'the misspelt name');
          await page.screenshot({ path: join(shotDir, 'catalog-banner.png') });

          // Keys faster than the debounce: only the last term's rows are painted.
          for (const term of ['p', 'pa', 'par', 'v', 'vi', 'vit', 'vita']) await search.fill(term);
          await listIs(page, ['p-vitc'], 'the last of a fast-typed sequence');
          await page.waitForTimeout(400);
          await listIs(page, ['p-vitc'], 'a moment after the fast-typed sequence');
          expect((await page.$('[data-testid=fuzzy-banner]')) === null, 'the banner stayed after a literal match');
          await search.fill('');
          await listIs(page, all, 'the cleared search');

          const filters = /** @type {Array<[string, string[]]>} */ ([
            ['Active', ['p-para', 'p-off', 'p-owed']],
            ['Inactive', ['p-off']],
            ['Expiring Soon', ['p-amox']],
            ['Expired', ['p-syrup']],
            ['Low Stock', ['p-amox', 'p-vitc', 'p-syrup', 'p-drops', 'p-band']],
            ['Out of Stock', ['p-vitc', 'p-drops', 'p-band']],
            ['Stock Owed (1)', ['p-owed']],
          ]);
          for (const [label, ids] of filters) {
            await chooseInventory(page, label);
            await listIs(page, ids, `the ${label} filter`);
          }
          await page.click('button[aria-label="Clear Inventory filter"]');
          await listIs(page, all, 'no filter');

          await page.click('[role=columnheader] button:has-text("Stock")');
          await listIs(page, ['p-band', 'p-drops', 'p-vitc', 'p-syrup', 'p-amox', 'p-owed', 'p-off', 'p-para'], 'stock ascending, ties in list order', true);
          await page.click('[role=columnheader] button:has-text("Stock")');
          await listIs(page, ['p-para', 'p-off', 'p-owed', 'p-amox', 'p-syrup', 'p-band', 'p-drops', 'p-vitc'], 'stock descending', true);

          const row = '[role=row][data-product-id="p-para"]';
          await page.click(`${row} [aria-label^="Edit selling price"]`);
          await page.fill(`${row} input[aria-label^="selling price"]`, '150');
          await page.press(`${row} input[aria-label^="selling price"]`, 'Enter');
          await page.waitForFunction((r) => /150/.test(document.querySelector(`${r} [data-testid=selling-price]`)?.textContent ?? ''), row);

          await page.click(`${row} [aria-label^="Edit stock"]`);
          await page.fill(`${row} input[aria-label^="stock"]`, '33');
          await page.press(`${row} input[aria-label^="stock"]`, 'Enter');
          await page.waitForFunction((r) => document.querySelector(`${r} [data-testid=stock]`)?.textContent === '33 Units', row);

          await openDelete(page, 'p-para');
          let text = await dialogText(page);
          expect(text.startsWith('paracetamol 500mg still has 33 in stock. Clear the shelf or write the stock off'), `stock refusal: ${text}`);
          await page.screenshot({ path: join(shotDir, 'delete-refused-stock.png') });
          await page.click('[role=dialog] button:has-text("OK")');

          await openDelete(page, 'p-drops');
          text = await dialogText(page);
          expect(
            text === 'cough drops is on 1 open purchase order. Receive or cancel it before deleting the product, or the delivery will have nowhere to book in.',
            `order refusal: ${text}`,
          );
          await page.screenshot({ path: join(shotDir, 'delete-refused-orders.png') });
          await page.click('[role=dialog] button:has-text("OK")');

          await openDelete(page, 'p-band');
          text = await dialogText(page);
          expect(text.startsWith('Are you sure you want to delete old bandage?'), `confirmation: ${text}`);
          await page.screenshot({ path: join(shotDir, 'delete-confirm.png') });
          await page.click('[role=dialog] button:has-text("Delete Product")');
          await page.waitForSelector('[data-sonner-toast]:has-text("Product deleted")');
          await page.waitForSelector('[role=row][data-product-id="p-band"]', { state: 'detached' });

          await page.setViewportSize({ width: 390, height: 844 });
          await page.waitForTimeout(200);
          await page.screenshot({ path: join(shotDir, 'catalog-390.png') });
        }),
    },
    {
      name: 'catalogue: without "delete_products" the delete action is disabled with its note; ?status= sets the filter',
      run: () =>
        withPage(async (page) => {
          needsCore();
          await openCatalogue(page, server.origin, CASHIER);
          await page.goto(`${server.origin}/tests/catalog-check.html?status=expired`);
          await listIs(page, ['p-syrup'], 'the status from the address');
          await page.click('[role=row][data-product-id="p-syrup"] button[aria-label^="Actions for"]');
          const item = await page.waitForSelector('[role=menuitem]:has-text("Delete product")');
          expect((await item.getAttribute('data-disabled')) !== null, 'the delete action is enabled');
          expect(((await item.textContent()) ?? '').includes('Needs the “Delete Products” permission'), `note: ${await item.textContent()}`);
          expect((await page.$('[role=row] [aria-label^="Edit selling price"]')) === null, 'a cashier may edit prices');
        }),
    },
    (() => {
      const code = 'TVR-4006381333931';
      return {
        name: 'camera scanner: a CODE128 code on the fake camera is handed over and the grant remembered',
        run: async () => {
          const folder = mkdtempSync(join(tmpdir(), 'tavimor-camera-'));
          try {
            const clip = code128Clip(code, folder);
            await withPage(
              async (page) => {
                mkdirSync(shotDir, { recursive: true });
                await page.goto(`${server.origin}/tests/catalog-check.html?view=scanner`);
                await page.click('#open-scanner');
                const state = await page.waitForSelector('[data-scanner-state]');
                if ((await state.getAttribute('data-scanner-state')) === 'prompt') {
                  await page.screenshot({ path: join(shotDir, 'scanner-prompt.png') });
                  await page.click('button:has-text("Enable Camera")');
                }
                await page.waitForFunction((want) => document.querySelector('#scanned')?.textContent === want, code, { timeout: 15_000 });
                expect((await page.$('[data-scanner-state]')) === null, 'the dialog stayed open after a code');
                expect((await page.evaluate(() => localStorage.getItem('camera_scanner_allowed'))) === '1', 'the grant was not remembered');
              },
              { args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${clip}`] },
            );
          } finally {
            rmSync(folder, { recursive: true, force: true });
          }
        },
      };
    })(),
    {
      name: 'camera scanner: the prompt, requesting and scanning states, photographed',
      run: () =>
        withPage(
          async (page) => {
            mkdirSync(shotDir, { recursive: true });
            await page.goto(`${server.origin}/tests/catalog-check.html?view=scanner`);
            await page.click('#open-scanner');
            await page.waitForSelector('[data-scanner-state=prompt]');
            await page.screenshot({ path: join(shotDir, 'scanner-prompt.png') });
            await page.click('button:has-text("Enable Camera")');
            await page.waitForSelector('[data-scanner-state=requesting]');
            await page.waitForFunction(() => typeof (/** @type {any} */ (globalThis).__grantCamera) === 'function');
            await page.screenshot({ path: join(shotDir, 'scanner-requesting.png') });
            await page.evaluate(() => /** @type {any} */ (globalThis).__grantCamera());
            await page.waitForSelector('[data-scanner-state=scanning]', { timeout: 15_000 });
            // The fake camera's own picture holds no code, so the scanner keeps looking.
            await page.waitForFunction(
              () => (/** @type {HTMLVideoElement | null} */ (document.querySelector('[data-scanner-state] video'))?.currentTime ?? 0) > 0.3,
              null,
              { timeout: 15_000 },
            );
            await page.screenshot({ path: join(shotDir, 'scanner-scanning.png') });
            await page.getByText('Align the barcode within the frame.').waitFor();
            await page.keyboard.press('Escape');
            await page.waitForSelector('[data-scanner-state]', { state: 'detached' });
          },
          {
            args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
            // The platform would grant at once: the check asks first and grants when told.
            initScripts: [
              () => {
                const permissions = navigator.permissions;
                const query = permissions.query.bind(permissions);
                permissions.query = (descriptor) =>
                  descriptor?.name === /** @type {PermissionName} */ ('camera') ? Promise.resolve(/** @type {PermissionStatus} */ ({ state: 'prompt' })) : query(descriptor);
                const media = navigator.mediaDevices;
                const open = media.getUserMedia.bind(media);
                media.getUserMedia = async (constraints) => {
                  await new Promise((grant) => Object.assign(globalThis, { __grantCamera: grant }));
                  return open(constraints);
                };
              },
            ],
          },
        ),
    },
    {
      name: 'camera scanner: a refused camera shows the denied state and forgets the remembered grant',
      run: () =>
        withPage(
          async (page) => {
            mkdirSync(shotDir, { recursive: true });
            await page.goto(`${server.origin}/favicon.svg`);
            await page.evaluate(() => localStorage.setItem('camera_scanner_allowed', '1'));
            await page.goto(`${server.origin}/tests/catalog-check.html?view=scanner`);
            await page.click('#open-scanner');
            const state = await page.waitForSelector('[data-scanner-state]');
            if ((await state.getAttribute('data-scanner-state')) === 'prompt') await page.click('button:has-text("Enable Camera")');
            await page.waitForSelector('[data-scanner-state=denied]', { timeout: 10_000 });
            const text = (await page.textContent('[data-scanner-state]')) ?? '';
            expect(text.includes('Camera access denied') && text.includes('Try Again'), `denied state: ${text}`);
            expect((await page.evaluate(() => localStorage.getItem('camera_scanner_allowed'))) === null, 'the grant was kept');
            await page.screenshot({ path: join(shotDir, 'scanner-denied.png') });
          },
          { args: ['--use-fake-device-for-media-stream', '--deny-permission-prompts'] },
        ),
    },
  ];
}
