import { describe, expect, it } from 'vitest';
import { fullLocaleOrder, localeOrder } from './locale-order';

const order = (names: string[]) => Array.from(localeOrder(names, names.map((name) => name.toLowerCase())));
const plainOrder = (names: string[]) => Array.from(names.keys()).sort((a, b) => names[a]!.localeCompare(names[b]!) || a - b);

describe('localeOrder', () => {
  it.each([
    { why: 'equal names keep list order', names: ['Same', 'other', 'Same', 'same', 'Same'] },
    { why: 'names differing only in case', names: ['Apple', 'apple', 'APPLE', 'aPple', 'apple'] },
    { why: 'accents sort beside their letters', names: ['Éclair', 'eclair', 'Zinc', 'ecl', 'Èze', 'eze', 'Ångström', 'angle'] },
    { why: 'digits, spaces and punctuation', names: ['a-b', 'a,b', 'a b', 'a.b', 'a_b', 'a1', 'a10', 'a2', 'ab', 'a(b)', 'a/b', '5%', '50mg', '5 mg'] },
    { why: 'empty names', names: ['', 'b', '', 'a'] },
  ])('$why', ({ names }) => {
    expect(order(names)).toEqual(plainOrder(names));
  });

  it('agrees with a full sort by the collator on random names, mostly cheap-ordered or not', () => {
    const rounds = Number(process.env.LOCALE_ORDER_ROUNDS ?? 60);
    const seed = Number(process.env.LOCALE_ORDER_SEED ?? Date.now() % 1_000_000);
    console.log(`locale order: seed ${seed}, ${rounds} rounds`);
    let state = seed || 1;
    const random = (n: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return Math.floor((state / 2147483648) * n);
    };
    // Plain letters order alike both ways; punctuation, accents and case often do not, and
    // enough of them make the settling give way to the full sort.
    const alphabets = ['abcdeAB 12', 'abAB éÉèçÇ-_,.;:!?()/%'];
    for (let round = 0; round < rounds; round++) {
      const letters = alphabets[round % alphabets.length]!;
      const names = Array.from({ length: 1 + random(400) }, () =>
        Array.from({ length: random(8) }, () => letters[random(letters.length)]).join(''),
      );
      const expected = plainOrder(names);
      expect(order(names), `seed ${seed} round ${round}`).toEqual(expected);
      expect(Array.from(fullLocaleOrder(names))).toEqual(expected);
    }
  });
});
