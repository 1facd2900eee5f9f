import { describe, expect, it } from 'vitest';
import { installExitFlush } from './exit-flush';

describe('exit flush', () => {
  it('saves when the page is left or hidden, not when shown, and installs only once', async () => {
    const window = new EventTarget();
    const document = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    let flushes = 0;
    const flush = async () => {
      flushes += 1;
    };
    expect(installExitFlush(flush, { window, document })).toBe(true);
    expect(installExitFlush(flush, { window, document })).toBe(false);

    document.dispatchEvent(new Event('visibilitychange'));
    expect(flushes).toBe(0);
    document.visibilityState = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(flushes).toBe(1);
    window.dispatchEvent(new Event('pagehide'));
    expect(flushes).toBe(2);
  });
});
