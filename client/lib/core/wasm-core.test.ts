import { beforeAll, describe, expect, it } from 'vitest';
import { loadRealCore, type RealCore } from '../auth/testing/real-core';
import { parseAnswerText, settleAnswer } from './answer';
import { saveBufferSize } from './wasm-core';

let core: RealCore;
beforeAll(async () => {
  core = await loadRealCore();
});
const callText = (op: string, args: readonly unknown[]) => core.wasm.callText(op, JSON.stringify(args));

describe('the WebAssembly core answering as text', () => {
  // Only a committed change may start a save; a refused write that still names its tables must not.
  it.each([
    { what: 'a committed write', op: 'setSystemConfig', args: ['greeting', 'Grüße, 20 € — 薬局 🧾'], writer: true, wrote: true },
    { what: 'a read', op: 'getSystemConfig', args: ['greeting'], writer: true, wrote: false },
    { what: 'a write refused in a read-only tab', op: 'setSystemConfig', args: ['greeting', 'x'], writer: false, wrote: false },
    { what: 'a write with a wrong argument', op: 'setSystemConfig', args: [42, 'x'], writer: true, wrote: false },
    { what: 'an unknown operation', op: 'noSuchOperation', args: [], writer: true, wrote: false },
  ])('says whether $what changed the image', ({ op, args, writer, wrote }) => {
    core.wasm.call('setWriterRole', [writer]);
    try {
      const answer = callText(op, args);
      expect(answer.wrote).toBe(wrote);
      const settled = settleAnswer(parseAnswerText(answer.text));
      expect(settled.error === null).toBe(wrote || op === 'getSystemConfig');
    } finally {
      core.wasm.call('setWriterRole', [true]);
    }
  });

  it('writes a whole list from the database as the same bytes as the rows built one by one', () => {
    const ids = [
      { name: 'Zoë "500"', generic_name: 'a\nb\u0001', selling_price: 2, reorder_level: 0.1 },
      { name: '薬局 🧾', generic_name: null, selling_price: 0.30000000000000004, reorder_level: 1e21 },
      { name: 'Plain', generic_name: '', selling_price: -0, reorder_level: 5e-7 },
    ].map((record) => settleAnswer(parseAnswerText(callText('saveProduct', [record]).text)).result);
    // The whole list is written straight from the database; the list of given ids is built as
    // values and then printed. Over the same products the two answers are the same bytes.
    const whole = callText('getProductsWithStock', []).text;
    expect(whole).toBe(callText('getProductsWithStock', [ids]).text);
    expect(whole).toContain('"unit_price":2,');
    expect(whole).toContain('"reorder_level":1e+21,');
    expect(whole).toContain('"name":"zoë \\"500\\"","generic_name":"a\\nb\\u0001"');
  });

  it('prints every number of a list as JavaScript prints it', () => {
    // Prices and rates with few decimals, quotients with all their digits, and numbers of every
    // size, from the tiniest to beyond where JavaScript switches to exponents.
    const numbers: number[] = [];
    for (let k = 1; k < 60; k += 1) numbers.push(k / 100, k / 3, (k * 7919) / 1000, 1 / k);
    for (let e = -12; e <= 24; e += 1) numbers.push(1.5 * 10 ** e, (2 / 3) * 10 ** e, 10 ** e);
    numbers.push(Number.MIN_VALUE, Number.MAX_VALUE, 2 ** 53 + 2, 0.1 + 0.2, 1e21, 123456789.12345679);
    const view = new DataView(new ArrayBuffer(8));
    let seed = 7;
    while (numbers.length < 400) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      view.setUint32(0, seed * 2);
      view.setUint32(4, seed * 3);
      const bits = view.getFloat64(0);
      if (Number.isFinite(bits) && bits !== 0) numbers.push(Math.abs(bits));
    }
    // Whole numbers that JSON text gives as integers too large to keep exactly are refused.
    const kept = numbers.filter((n) => !(Number.isInteger(n) && n > 2 ** 53 && n < 2 ** 64));
    kept.forEach((price, index) =>
      callText('saveProduct', [{ name: `Number ${index}`, selling_price: price, reorder_level: price }]),
    );
    const { text } = callText('getProductsWithStock', []);
    expect(JSON.stringify(JSON.parse(text))).toBe(text);
    const printed = (settleAnswer(parseAnswerText(text)).result as { name: string; unit_price: number }[])
      .filter((row) => row.name.startsWith('number '))
      .map((row) => row.unit_price);
    expect(printed.sort((a, b) => a - b)).toEqual(kept.sort((a, b) => a - b));
  });

  it('carries text that is not ASCII both ways, byte for byte', () => {
    const value = 'Grüße, 20 € — 薬局 🧾 "quoted" \\ back';
    callText('setSystemConfig', ['text', value]);
    const { text } = callText('getSystemConfig', ['text']);
    expect(settleAnswer(parseAnswerText(text)).result).toBe(value);
  });
});

/** Byte equality without a deep comparison per element, which is slow on a whole image. */
function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((byte, at) => byte === b[at]);
}

describe('the WebAssembly core copying its image for a save', () => {
  it('copies the same bytes as its own copy: to its own length with no spare, into a spare with room, else into a new buffer with room to grow', () => {
    callText('setSystemConfig', ['saved', 'x'.repeat(5000)]);
    const own = core.wasm.exportImage();
    expect(own.buffer.byteLength).toBe(own.length);
    const first = core.wasm.exportImageInto(null);
    expect(sameBytes(first, own)).toBe(true);
    expect(first.buffer.byteLength).toBe(own.length);
    const small = new ArrayBuffer(own.length - 1);
    const grown = core.wasm.exportImageInto(small);
    expect(grown.buffer).not.toBe(small);
    expect(grown.byteOffset).toBe(0);
    expect(grown.buffer.byteLength).toBe(saveBufferSize(own.length));
    expect(sameBytes(grown, own)).toBe(true);
    // The buffer is filled again, whatever it held before.
    new Uint8Array(grown.buffer).fill(0xee);
    const again = core.wasm.exportImageInto(grown.buffer as ArrayBuffer);
    expect(again.buffer).toBe(grown.buffer);
    expect(sameBytes(again, own)).toBe(true);
  });
});
