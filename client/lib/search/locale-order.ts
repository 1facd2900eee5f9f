import { compareNames } from './types';

// A comparison through the collator costs far more than one of plain strings, and names mostly
// order the same by their lower-cased, unaccented form. So the names are sorted by that cheap
// form first, then settled by the collator with an insertion sort, which costs one comparison
// per name where the cheap order was right already. Where it was often wrong (a locale that
// orders letters or punctuation otherwise), one full sort by the collator decides instead.
// Either way the answer is the one order of names by the collator, ties by list position.

const MIN_MISPLACED_ALLOWED = 64;
const MISPLACED_SHARE_ALLOWED = 1 / 64;

const NON_ASCII = /[^\u0000-\u007f]/;
const COMBINING_MARKS = /[\u0300-\u036f]/g;

function cheapKey(lowerCased: string): string {
  return NON_ASCII.test(lowerCased) ? lowerCased.normalize('NFD').replace(COMBINING_MARKS, '') : lowerCased;
}

/**
 * The positions of `names` in locale order of the names, ties in position order; `lowerCased`
 * holds each name lower-cased.
 */
export function localeOrder(names: readonly string[], lowerCased: readonly string[]): Int32Array {
  const count = names.length;
  const keys = lowerCased.map(cheapKey);
  const guess = Array.from(keys.keys()).sort((a, b) => {
    const keyA = keys[a]!;
    const keyB = keys[b]!;
    return keyA < keyB ? -1 : keyA > keyB ? 1 : a - b;
  });
  const comesBefore = (a: number, b: number) => (compareNames(names[a]!, names[b]!) || a - b) < 0;

  const order = Int32Array.from(guess);
  const allowed = Math.max(MIN_MISPLACED_ALLOWED, count * MISPLACED_SHARE_ALLOWED);
  let misplaced = 0;
  for (let i = 1; i < count; i++) {
    const item = order[i]!;
    if (!comesBefore(item, order[i - 1]!)) continue;
    if (++misplaced > allowed) return fullLocaleOrder(names);
    // The first of the settled names that should follow it.
    let low = 0;
    let high = i - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (comesBefore(item, order[middle]!)) high = middle;
      else low = middle + 1;
    }
    order.copyWithin(low + 1, low, i);
    order[low] = item;
  }
  return order;
}

export function fullLocaleOrder(names: readonly string[]): Int32Array {
  return Int32Array.from(Array.from(names.keys()).sort((a, b) => compareNames(names[a]!, names[b]!) || a - b));
}
