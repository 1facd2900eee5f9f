/**
 * The edit-distance fallback over a whole list, answered by one walk over the list's distinct
 * texts in code-unit order. Neighbours in that order share prefixes, so the distance rows of a
 * shared prefix are computed once and reused (a trie walk without building a trie), and a
 * prefix already farther than the limit skips every text that begins with it.
 */

const NONE = 255;
const MAX_SHARED = 65535;

export interface PrefixDistanceTable {
  /** Distinct shared texts in code-unit order, then each holder's own text. */
  texts: string[];
  /** How many leading characters each text shares with the one before it (capped). */
  shared: Uint16Array;
  /** The holders of text t are holders[firstHolder[t] .. firstHolder[t + 1]). */
  firstHolder: Int32Array;
  holders: Int32Array;
  /** Per holder, the best distance of the walk under way; NONE between walks. */
  best: Uint8Array;
  touched: Int32Array;
}

/** One text of each holder's own (mostly not shared with others), walked in the order given. */
export interface OwnTexts {
  textOf: (holder: number) => string;
  /** Holders in an order where neighbours share prefixes, which spares these texts a sort. */
  order: ArrayLike<number>;
}

/**
 * Builds the table from each holder's texts: `textsOf(holder, add)` calls `add` for each text
 * that holders share often (deduplicated and sorted), and each of `own` adds one more text per
 * holder, kept apart in its own order.
 */
export function buildPrefixDistanceTable(
  holderCount: number,
  textsOf: (holder: number, add: (text: string) => void) => void,
  own: readonly OwnTexts[],
): PrefixDistanceTable {
  const ids = new Map<string, number>();
  const lastHolder: number[] = [];
  const pairText: number[] = [];
  const pairHolder: number[] = [];
  for (let holder = 0; holder < holderCount; holder++) {
    textsOf(holder, (text) => {
      if (!text) return;
      let id = ids.get(text);
      if (id === undefined) {
        id = ids.size;
        ids.set(text, id);
        lastHolder.push(-1);
      }
      if (lastHolder[id] === holder) return;
      lastHolder[id] = holder;
      pairText.push(id);
      pairHolder.push(holder);
    });
  }

  const texts = [...ids.keys()].sort();
  const sortedCount = texts.length;
  const rankOf = new Int32Array(sortedCount);
  for (let rank = 0; rank < sortedCount; rank++) rankOf[ids.get(texts[rank]!)!] = rank;
  const ownHolders: number[] = [];
  for (const { textOf, order } of own) {
    for (let k = 0; k < order.length; k++) {
      const text = textOf(order[k]!);
      if (!text) continue;
      texts.push(text);
      ownHolders.push(order[k]!);
    }
  }
  const shared = new Uint16Array(texts.length);
  for (let rank = 1; rank < texts.length; rank++) shared[rank] = commonPrefixLength(texts[rank - 1]!, texts[rank]!);

  // Holders of shared texts by rank, then each own text's single holder.
  const firstHolder = new Int32Array(texts.length + 1);
  for (const id of pairText) firstHolder[rankOf[id]! + 1]!++;
  for (let rank = sortedCount; rank < texts.length; rank++) firstHolder[rank + 1] = 1;
  for (let rank = 0; rank < texts.length; rank++) firstHolder[rank + 1]! += firstHolder[rank]!;
  const fill = firstHolder.slice(0, sortedCount);
  const holders = new Int32Array(pairText.length + ownHolders.length);
  for (let pair = 0; pair < pairText.length; pair++) holders[fill[rankOf[pairText[pair]!]!]!++] = pairHolder[pair]!;
  holders.set(ownHolders, pairText.length);

  return {
    texts,
    shared,
    firstHolder,
    holders,
    best: new Uint8Array(holderCount).fill(NONE),
    touched: new Int32Array(holderCount),
  };
}

function commonPrefixLength(a: string, b: string): number {
  const end = Math.min(a.length, b.length, MAX_SHARED);
  let i = 0;
  while (i < end && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

// Distance rows reused by every walk: row i holds the distances of the term's prefixes to the
// first i characters of the current text.
let matrix = new Int32Array(256);
let termCodes = new Int32Array(32);

/**
 * The holders whose closest text, cut to the term's length + 2, is at most `limit` edits from
 * the term: at most `count` of them, by distance and then by holder number.
 */
export function nearestHolders(table: PrefixDistanceTable, term: string, limit: number, count: number): number[] {
  const { texts, shared, firstHolder, holders, best, touched } = table;
  const m = term.length;
  const width = m + 2;
  const columns = m + 1;
  if (termCodes.length < m) termCodes = new Int32Array(m * 2);
  for (let j = 0; j < m; j++) termCodes[j] = term.charCodeAt(j);
  if (matrix.length < (width + 1) * columns) matrix = new Int32Array((width + 1) * columns * 2);
  const rows = matrix;
  const codes = termCodes;
  for (let j = 0; j <= m; j++) rows[j] = j;

  let touchedCount = 0;
  let computed = 0; // rows 0..computed are valid for the current text's prefix
  let prunedAt = MAX_SHARED + 1; // a row of the current prefix already beyond the limit
  for (let t = 0; t < texts.length; t++) {
    const common = shared[t]!;
    // Every text between shares the pruned prefix: its distance only grows from there.
    if (common >= prunedAt) continue;
    prunedAt = MAX_SHARED + 1;
    if (computed > common) computed = common;
    const text = texts[t]!;
    const n = text.length < width ? text.length : width;
    if (n + limit < m) continue;

    let beyond = false;
    for (let i = computed + 1; i <= n; i++) {
      const code = text.charCodeAt(i - 1);
      const row = i * columns;
      const previous = row - columns;
      rows[row] = i;
      let rowMinimum = i;
      for (let j = 1; j <= m; j++) {
        let value = rows[previous + j - 1]! + (code === codes[j - 1] ? 0 : 1);
        const deletion = rows[previous + j]! + 1;
        if (deletion < value) value = deletion;
        const insertion = rows[row + j - 1]! + 1;
        if (insertion < value) value = insertion;
        rows[row + j] = value;
        if (value < rowMinimum) rowMinimum = value;
      }
      computed = i;
      if (rowMinimum > limit) {
        prunedAt = i;
        beyond = true;
        break;
      }
    }
    if (beyond) continue;
    const distance = rows[n * columns + m]!;
    if (distance > limit) continue;
    for (let h = firstHolder[t]!, end = firstHolder[t + 1]!; h < end; h++) {
      const holder = holders[h]!;
      const was = best[holder]!;
      if (distance < was) {
        if (was === NONE) touched[touchedCount++] = holder;
        best[holder] = distance;
      }
    }
  }

  // The closest few by (distance, holder), without sorting everything that matched.
  const holderCount = best.length;
  const chosen: number[] = [];
  for (let k = 0; k < touchedCount; k++) {
    const holder = touched[k]!;
    const key = best[holder]! * holderCount + holder;
    best[holder] = NONE;
    if (chosen.length === count && key >= chosen[count - 1]!) continue;
    let at = chosen.length === count ? count - 1 : chosen.length;
    while (at > 0 && chosen[at - 1]! > key) {
      chosen[at] = chosen[at - 1]!;
      at--;
    }
    chosen[at] = key;
  }
  return chosen.map((key) => key % holderCount);
}

// Texts longer than this, or holding a code unit above 255, are ordered by comparison instead.
const RADIX_MAX_LENGTH = 32;

/**
 * The positions of `texts` in code-unit order (ties in position order): a radix sort, one
 * counting pass per character from the last, which for short texts such as barcodes costs a
 * fraction of a comparison sort.
 */
export function codeUnitOrder(texts: readonly string[]): Int32Array {
  let longest = 0;
  let radixFits = true;
  for (const text of texts) {
    if (text.length > longest) longest = text.length;
    for (let i = 0; i < text.length && radixFits; i++) radixFits = text.charCodeAt(i) < 256;
  }
  if (!radixFits || longest > RADIX_MAX_LENGTH) {
    return Int32Array.from(Array.from(texts.keys()).sort((a, b) => (texts[a]! < texts[b]! ? -1 : texts[a]! > texts[b]! ? 1 : a - b)));
  }
  // Each text's code units plus one, 0 past its end, in one flat array read by every pass.
  const codes = new Uint16Array(texts.length * longest);
  texts.forEach((text, position) => {
    for (let i = 0; i < text.length; i++) codes[position * longest + i] = text.charCodeAt(i) + 1;
  });
  let order = Int32Array.from(texts.keys());
  let next = new Int32Array(texts.length);
  const counts = new Int32Array(258);
  for (let at = longest - 1; at >= 0; at--) {
    counts.fill(0);
    for (let k = 0; k < order.length; k++) counts[codes[order[k]! * longest + at]! + 1]!++;
    for (let bucket = 1; bucket < counts.length; bucket++) counts[bucket]! += counts[bucket - 1]!;
    for (let k = 0; k < order.length; k++) next[counts[codes[order[k]! * longest + at]!]!++] = order[k]!;
    [order, next] = [next, order];
  }
  return order;
}
