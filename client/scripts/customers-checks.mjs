// @ts-check
// The customers and prescriptions pages on their real routes in headless Chromium over the
// worker core: a customer added, edited and paid off with the refusal to delete a debtor; the
// loyalty settings seeding once, the earn rate and a tier edit with its clamps; a prescription
// created, processed, marked ready and handed to the till, and one listed under "Refills due".
// Screenshots of each screen at 1280×800 and 390×844.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, NO_CLOUD_ERRORS, toastShown, withBrowserPage } from './harness.mjs';
import { pageCore } from './core-hooks.mjs';
import { ada, remember, seed } from './frame-checks.mjs';

const STORE = 'store-main';
const DAY = 86_400_000;
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };

/**
 * @param {number} offsetDays
 */
const isoDaysFromNow = (offsetDays) => new Date(Date.now() + offsetDays * DAY).toISOString();

const customers = [
  { op: 'insert', args: ['customers', { id: 'c-debtor', first_name: 'Musa', last_name: 'Bello', phone: '0803 555 0101', outstanding_balance: 5000, loyalty_points: 120, is_active: 1, store_id: STORE }] },
  { op: 'insert', args: ['customers', { id: 'c-regular', first_name: 'Ngozi', last_name: 'Eze', email: 'ngozi@example.test', outstanding_balance: 0, loyalty_points: 0, is_active: 1, store_id: STORE }] },
  {
    op: 'insert',
    args: [
      'sales',
      {
        id: 'sale-credit',
        transaction_number: 'TXN-00000000C001',
        customer_id: 'c-debtor',
        subtotal: 5000,
        total_amount: 5000,
        amount_paid: 0,
        payment_status: 'pending',
        payment_method: 'credit',
        points_earned: 50,
        transaction_date: isoDaysFromNow(-3),
        created_at: isoDaysFromNow(-3),
        store_id: STORE,
      },
    ],
  },
];

const prescriptionStock = [
  { op: 'insert', args: ['products', { id: 'p-amox', name: 'Amoxil', strength: '500mg', selling_price: 20, store_id: STORE }] },
  { op: 'insert', args: ['stock_batches', { id: 'b-amox', product_id: 'p-amox', batch_number: 'B-1', quantity: 0, cost_price: 8, store_id: STORE }] },
  { op: 'insert', args: ['stock_movements', { product_id: 'p-amox', stock_batch_id: 'b-amox', movement_type: 'purchase', quantity: 50, unit_cost: 8, store_id: STORE }] },
  {
    op: 'createPrescription',
    args: [
      {
        id: 'rx-refill',
        prescription_number: 'RX-2026-101',
        patient_name: 'Kemi Ade',
        patient_phone: '0802 000 1111',
        doctor_name: 'Dr Okafor',
        doctor_license: 'MD-77',
        status: 'completed',
        priority: 'urgent',
        total_cost: 40,
        issued_at: isoDaysFromNow(-40),
        store_id: STORE,
      },
      [
        {
          product_name: 'Amoxil',
          strength: '500mg',
          dosage: '1 tablet twice daily',
          quantity: 2,
          cost: 40,
          unit_cost: 20,
          refills_authorized: 2,
          refills_used: 1,
          refill_interval_days: 30,
          next_refill_date: isoDaysFromNow(-1),
          store_id: STORE,
        },
      ],
    ],
  },
];

/**
 * @param {{ origin: string }} server
 * @param {() => void} coreHooks
 * @param {string} screenshotDir
 */
export function customersChecks(server, coreHooks, screenshotDir) {
  const shots = join(screenshotDir, 'customers');
  /**
   * @param {(page: import('playwright-core').Page) => Promise<void>} body
   */
  function withPage(body) {
    return withBrowserPage(body, {
      initScripts: [coreHooks],
      allowedErrors: NO_CLOUD_ERRORS,
      viewport: WIDE,
      onFailure: (page) => shot(page, 'failure'),
    });
  }
  /**
   * @param {import('playwright-core').Page} page
   * @param {string} name
   */
  async function shot(page, name) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `${name}.png`) });
  }
  /**
   * Both sizes of what `path` shows, with `ready` visible in each.
   * @param {import('playwright-core').Page} page
   * @param {string} path
   * @param {string} ready
   * @param {string} name
   */
  async function bothSizes(page, path, ready, name) {
    for (const [size, viewport] of /** @type {const} */ ([['1280', WIDE], ['390', NARROW]])) {
      await page.setViewportSize(viewport);
      await page.goto(`${server.origin}${path}`);
      await page.locator(ready).first().waitFor({ timeout: 15_000 });
      await shot(page, `${name}-${size}`);
    }
    await page.setViewportSize(WIDE);
  }

  return [
    {
      name: 'customers: add, edit and pay off a customer; a debtor cannot be deleted until paid up; screenshots',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin, { extra: customers });
          await remember(page, ada, [ada], { unlocked: true });
          await page.goto(`${server.origin}/customers?tab=directory`);
          await page.locator('[data-customer-id="c-debtor"]').waitFor({ timeout: 15_000 });
          expect((await page.textContent('#debt-summary'))?.includes('outstanding across 1 customer') === true, `debt line: ${await page.textContent('#debt-summary')}`);

          // Add: the dialog from the address, then the new customer selected in the directory.
          await page.goto(`${server.origin}/customers?action=add`);
          await page.locator('#customer-first-name').fill('Zainab');
          await page.locator('#customer-last-name').fill('Yusuf');
          await page.locator('#customer-phone').fill('0805 123 4567');
          await page.locator('#customer-allergies').fill('Penicillin');
          await page.locator('#customer-form-save').click();
          await toastShown(page, 'Customer added successfully');
          expect(!new URL(page.url()).searchParams.has('action'), `the address keeps the action: ${page.url()}`);
          await page.locator('[data-customer-detail]', { hasText: 'Zainab Yusuf' }).waitFor({ timeout: 10_000 });

          // Edit: the new phone shows; the allergies stay as stored.
          await page.locator('#detail-edit').click();
          await page.locator('#customer-phone').fill('0805 999 0000');
          await page.locator('#customer-form-save').click();
          await toastShown(page, 'Customer updated successfully');
          await page.locator('[data-customer-detail]', { hasText: '0805 999 0000' }).waitFor({ timeout: 10_000 });
          const added = (await pageCore(page, 'getCustomers', [])).find((/** @type {any} */ c) => c.first_name === 'Zainab');
          expect(added?.allergies === 'Penicillin' && added?.phone === '0805 999 0000', `stored: ${JSON.stringify(added)}`);
          await page.keyboard.press('Escape');

          // A debtor: deleting is refused with the reason, paying lowers the balance and settles the sale.
          await page.locator('[data-customer-id="c-debtor"]').click();
          await page.locator('#detail-delete').click();
          await page.getByText("Can't Delete Customer").waitFor({ timeout: 5_000 });
          await page.getByText('has an outstanding balance of', { exact: false }).waitFor();
          await page.getByRole('button', { name: 'OK', exact: true }).click();
          await page.locator('#detail-record-payment').click();
          expect((await page.inputValue('#payment-amount')) === '5000', `default amount ${await page.inputValue('#payment-amount')}`);
          await page.locator('#payment-amount').fill('6000');
          await page.locator('#record-payment-save').click();
          await toastShown(page, 'Payment cannot exceed the outstanding balance of');
          await page.locator('#payment-amount').fill('2000');
          await page.locator('#record-payment-save').click();
          await toastShown(page, 'Payment recorded successfully');
          await page.locator('[data-customer-detail] [data-balance]').filter({ hasText: '3,000' }).waitFor({ timeout: 10_000 });
          const [balance] = await pageCore(page, 'getCustomerBalance', ['c-debtor']);
          expect(balance.balance === 3000, `balance ${JSON.stringify(balance)}`);
          await shot(page, 'customer-detail-1280');

          await page.locator('#detail-record-payment').click();
          await page.locator('#record-payment-save').click();
          await toastShown(page, 'Payment recorded successfully');
          await page.locator('[data-customer-detail] [data-outstanding]').waitFor({ state: 'detached', timeout: 10_000 });
          await page.locator('#detail-delete').click();
          await page.getByText('Are you sure you want to delete Musa Bello?', { exact: false }).waitFor({ timeout: 5_000 });
          await page.getByRole('button', { name: 'Delete', exact: true }).click();
          await toastShown(page, 'Customer deleted');
          await page.locator('[data-customer-id="c-debtor"]').waitFor({ state: 'detached', timeout: 10_000 });

          await bothSizes(page, '/customers?tab=overview', '[data-tab="overview"]', 'customers-overview');
          await bothSizes(page, '/customers?tab=directory', '[data-customer-id="c-regular"]', 'customers-directory');
          await bothSizes(page, '/customers?tab=activity', '[data-tab="activity"]', 'customers-activity');
        }),
    },
    {
      name: 'loyalty settings: opening seeds the defaults once; the earn rate; a tier edit stores its clamps; screenshots',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin);
          await remember(page, ada, [ada], { unlocked: true });
          await page.goto(`${server.origin}/customers?tab=loyalty`);
          await page.locator('[data-reward-card="fallback-500-discount"]').waitFor({ timeout: 15_000 });
          expect((await pageCore(page, 'getLoyaltyTiers', [])).length === 0, 'tiers exist before the settings were opened');
          await shot(page, 'loyalty-tab-unseeded-1280');

          for (let opening = 0; opening < 2; opening++) {
            await page.locator('#loyalty-edit-settings').click();
            await page.locator('#loyalty-settings [data-tier="Platinum"]').waitFor({ timeout: 10_000 });
            await page.keyboard.press('Escape');
            await page.locator('#loyalty-settings').waitFor({ state: 'detached' });
          }
          const tiers = await pageCore(page, 'getLoyaltyTiers', []);
          const rewards = await pageCore(page, 'getLoyaltyRedemptionOptions', []);
          expect(tiers.length === 4 && rewards.length === 3, `seeded ${tiers.length} tiers and ${rewards.length} rewards`);

          await page.locator('#loyalty-edit-settings').click();
          expect((await page.inputValue('#earn-rate')) === '1', `earn rate shown ${await page.inputValue('#earn-rate')}`);
          await page.locator('#earn-rate').fill('-1');
          await page.locator('#earn-rate-save').click();
          await toastShown(page, 'Enter a valid, non-negative earn rate.');
          await page.locator('#earn-rate').fill('2');
          await page.locator('#earn-rate-save').click();
          await toastShown(page, 'Earn rate updated');
          const profile = await pageCore(page, 'getStoreProfile', []);
          expect(profile.loyalty_points_per_currency === 0.02, `stored rate ${profile.loyalty_points_per_currency}`);

          await page.getByRole('button', { name: 'Edit Silver' }).click();
          await page.locator('#tier-min-spend').fill('-10');
          await page.locator('#tier-multiplier').fill('0');
          await page.locator('#tier-benefits').fill('Free delivery, , Priority');
          await page.locator('#tier-save').click();
          await toastShown(page, 'Tier updated');
          const silver = (await pageCore(page, 'getLoyaltyTiers', [])).find((/** @type {any} */ t) => t.name === 'Silver');
          expect(silver.min_spend === 0 && silver.points_multiplier === 1 && silver.benefits === '["Free delivery","Priority"]', `Silver ${JSON.stringify(silver)}`);
          await page.locator('#loyalty-settings [data-tier="Silver"] [data-tier-line]', { hasText: 'Min spend 0 • 1x points' }).waitFor({ timeout: 10_000 });
          await shot(page, 'loyalty-settings-1280');
          await page.keyboard.press('Escape');
          await bothSizes(page, '/customers?tab=loyalty', '[data-tier-card="Silver"]', 'loyalty-tab');
          // On a phone the settings come up as a drawer.
          await page.setViewportSize(NARROW);
          await page.locator('#loyalty-edit-settings').click();
          await page.locator('#loyalty-settings [data-tier="Silver"]').waitFor({ timeout: 10_000 });
          await page.waitForFunction(() => {
            const box = document.querySelector('#loyalty-settings')?.getBoundingClientRect();
            return box !== undefined && box.top < 300;
          }, null, { timeout: 5_000 });
          await shot(page, 'loyalty-settings-390');
        }),
    },
    {
      name: 'prescriptions: one created, processed, marked ready and handed to the till; a refill due listed and handed over; screenshots',
      run: () =>
        withPage(async (page) => {
          await seed(page, server.origin, { extra: prescriptionStock });
          await remember(page, ada, [ada], { unlocked: true });
          await page.goto(`${server.origin}/prescriptions`);
          await page.locator('[data-prescription-id="rx-refill"] [data-refill-due]').waitFor({ timeout: 15_000 });
          await page.locator('[data-rx-tab="refills"]').click();
          await page.locator('[data-prescription-id="rx-refill"]').waitFor();

          // Create.
          await page.goto(`${server.origin}/prescriptions?action=add`);
          await page.getByRole('heading', { name: 'Create New Prescription' }).waitFor({ timeout: 15_000 });
          await page.locator('#rx-save').click();
          await toastShown(page, 'Please fill in all required fields and add at least one medication');
          await page.locator('#rx-patient-name').fill('Tunde Bakare');
          await page.locator('#rx-patient-phone').fill('0809 222 3333');
          await page.locator('#rx-patient-age').fill('150');
          expect((await page.inputValue('#rx-patient-age')) === '120', `age ${await page.inputValue('#rx-patient-age')}`);
          await page.locator('#rx-doctor-name').fill('Dr Adeyemi');
          await page.locator('#rx-doctor-license').fill('MD-12');
          // The catalogue keeps product names in lower case.
          await page.locator('#rx-med-product').selectOption('amoxil');
          await page.locator('#rx-med-strength').selectOption('500mg');
          await page.locator('#rx-med-quantity').fill('3');
          await page.locator('#rx-med-dosage').fill('1 capsule three times daily');
          await page.locator('#rx-med-refills').fill('1');
          await page.waitForFunction(() => /** @type {HTMLInputElement | null} */ (document.querySelector('#rx-med-total'))?.value === '60.00', null, { timeout: 5_000 });
          await page.setViewportSize(NARROW);
          await shot(page, 'prescription-form-390');
          await page.setViewportSize(WIDE);
          await page.locator('#rx-add-medication').click();
          await page.locator('#rx-medications', { hasText: 'amoxil 500mg' }).waitFor();
          await shot(page, 'prescription-form-1280');
          await page.locator('#rx-save').click();
          await toastShown(page, 'Prescription created successfully!');
          const created = (await pageCore(page, 'getActivePrescriptions', [])).find((/** @type {any} */ p) => p.patient_name === 'Tunde Bakare');
          expect(created?.status === 'pending' && created?.total_cost === 60 && created?.patient_age === 120, `created ${JSON.stringify(created)}`);

          // The queue: process, mark ready, dispense at the till.
          const row = page.locator(`[data-prescription-id="${created.id}"]`);
          await row.click();
          const detail = page.locator(`[data-prescription-detail="${created.id}"]`);
          await detail.locator('[data-action="process"]').click();
          await detail.locator('[data-status]', { hasText: 'In progress' }).waitFor({ timeout: 10_000 });
          await detail.locator('[data-action="markReady"]').click();
          await detail.locator('[data-status]', { hasText: 'Ready for pickup' }).waitFor({ timeout: 10_000 });
          await shot(page, 'prescriptions-1280');
          await detail.locator('[data-action="dispense"]').click();
          await page.waitForURL((url) => url.pathname === '/pos' && url.searchParams.get('dispense_rx') === created.id, { timeout: 10_000 });

          // The refill due: handed over with refill=1; once the till counts it, it is no longer due.
          await page.goto(`${server.origin}/prescriptions`);
          await page.locator('[data-prescription-id="rx-refill"]').click();
          await page.locator('[data-prescription-detail="rx-refill"] [data-action="dispenseRefill"]').click();
          await page.waitForURL((url) => url.pathname === '/pos' && url.search === '?dispense_rx=rx-refill&refill=1', { timeout: 10_000 });
          await pageCore(page, 'dispensePrescriptionRefill', ['rx-refill']);
          await page.goto(`${server.origin}/prescriptions`);
          await page.locator('[data-prescription-id="rx-refill"]').waitFor({ timeout: 15_000 });
          expect((await page.locator('[data-prescription-id="rx-refill"] [data-refill-due]').count()) === 0, 'still due after the refill');
          await page.locator('[data-prescription-id="rx-refill"]').click();
          await page.locator('[data-prescription-detail="rx-refill"] [data-action="processReturn"]').click();
          await toastShown(page, 'No linked sale found for this prescription; nothing to return.');

          await page.setViewportSize(NARROW);
          await page.goto(`${server.origin}/prescriptions`);
          await page.locator('[data-prescription-id="rx-refill"]').waitFor({ timeout: 15_000 });
          await shot(page, 'prescriptions-390');
        }),
    },
  ];
}
