// The total the till shows is the one the core charges: random carts are priced by the page's
// pure core exactly as the cart hook prices them, then sold through `handlePayment` on the real
// core, which recomputes every amount and refuses a total that differs.
import { describe, expect, it } from 'vitest';
import { direct, loadRealCore } from '../auth/testing/real-core';
import { buildNewCartItem, cartFigures, type CartLine, type DiscountType, type PosProduct } from '../core/pure-ops';
import { cardPayment } from './testing/payment-request';
import { installTestPureCore } from './testing/pure-core';

const pure = await installTestPureCore();
const ROUNDS = Number(process.env.CHECKOUT_TOTAL_ROUNDS ?? 25);
const SEED = Number(process.env.CHECKOUT_TOTAL_SEED ?? Date.now() % 1_000_000);

// A small seeded generator, so a failing cart can be replayed from the printed seed.
function generator(seed: number) {
  let state = seed >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 0x100000000;
  };
  return { next, int: (min: number, max: number) => min + Math.floor(next() * (max - min + 1)) };
}

const STORE = 'store-total';
const USER = { id: 'u-total', first_name: 'Tess', last_name: 'Total', username: 'tess', role: 'admin', store_id: STORE };

async function seededCore() {
  const core = await loadRealCore();
  const answer = core.wasm.call('handlePayment', []) as { code?: string };
  if (answer.code === 'UNKNOWN_OPERATION') return null;
  direct(core, 'setActiveStoreId', [STORE]);
  direct(core, 'insert', ['stores', { id: STORE, name: 'Totals', currency: 'NGN', vat_percentage: 7.5 }]);
  direct(core, 'insert', ['users', { ...USER, pin: `$2a$10$${'x'.repeat(53)}`, is_active: 1 }]);
  direct(core, 'setCurrentUser', [USER]);
  const prices = [1, 9.99, 100, 1249.5, 0.05, 333.33, 4350, 19.95];
  prices.forEach((price, i) => {
    direct(core, 'insert', ['products', { id: `p-${i}`, name: `Product ${i}`, selling_price: price, store_id: STORE }]);
    direct(core, 'insert', ['stock_batches', { id: `b-${i}`, product_id: `p-${i}`, batch_number: `B${i}`, quantity: 0, cost_price: price / 2, store_id: STORE }]);
    direct(core, 'insert', ['stock_movements', { product_id: `p-${i}`, stock_batch_id: `b-${i}`, movement_type: 'purchase', quantity: 100_000, unit_cost: price / 2, store_id: STORE }]);
  });
  return core;
}

const real = pure ? await seededCore() : null;

describe.skipIf(!real)('the cart total and the sale', () => {
  it(`random carts are charged the total the till shows (${ROUNDS} rounds, seed ${SEED})`, () => {
    console.log(`checkout totals: seed ${SEED}, ${ROUNDS} rounds`);
    const core = real!;
    const random = generator(SEED);
    for (let round = 0; round < ROUNDS; round += 1) {
      const vat = [0, 7.5, 5, 12.5][random.int(0, 3)]!;
      direct(core, 'update', ['stores', STORE, { vat_percentage: vat }]);
      const products = direct(core, 'getProductsWithStock', []) as PosProduct[];
      const lines: CartLine[] = [];
      for (const product of products) {
        if (random.next() < 0.5) continue;
        const line = buildNewCartItem(product);
        const quantity = random.int(1, 7);
        lines.push({ ...line, quantity, subtotal: direct(core, 'roundMoney', [line.unit_price * quantity]) as number });
      }
      if (lines.length === 0) lines.push(buildNewCartItem(products[0]!));
      const discountType: DiscountType = random.next() < 0.5 ? 'fixed' : 'percentage';
      const discount = random.next() < 0.4 ? 0 : discountType === 'fixed' ? random.int(0, 500) + random.int(0, 99) / 100 : random.int(0, 100);
      const { total } = cartFigures(lines, discount, discountType, vat);
      const context = JSON.stringify({ round, vat, discount, discountType, lines: lines.map((l) => [l.id, l.quantity]) });

      const answer = direct(core, 'handlePayment', [
        cardPayment(lines, total, { discount, discountType }),
      ]) as { saleId: string; receipt: { total: number } };
      expect(answer.receipt.total, context).toBe(total);
    }
    // Each round is a whole sale through the WebAssembly core: more than a unit test's default.
  }, 60_000);
});
