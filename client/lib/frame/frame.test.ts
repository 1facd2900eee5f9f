import { afterEach, describe, expect, it } from 'vitest';
import { BUILD_SHA } from '../constants/app';
import { chunkReloadGuardKey, isChunkLoadError, shouldReloadForChunkError } from './chunk-errors';
import { hostInsets, hostLayout } from './host-window';

describe('chunk-load errors', () => {
  it.each([
    [null, false],
    [undefined, false],
    [new Error('Loading chunk 123 failed.'), true],
    [new Error('Loading chunk vendors-main.abc_1 failed'), true],
    [new Error('Loading CSS chunk styles failed'), true],
    [new TypeError('Failed to fetch dynamically imported module: https://x/assets/a.js'), true],
    [new TypeError('Importing a module script failed.'), true],
    [new TypeError('error loading dynamically imported module'), true],
    [new SyntaxError("Unexpected token '<'"), true],
    [new SyntaxError('unexpected token \'<\', "<!doctype "... is not valid JSON'), false],
    [new Error('Loading chunk failed'), false],
    [new Error('Cannot read properties of undefined'), false],
    ['failed to fetch dynamically imported module', true],
  ])('%s → %s', (error, expected) => {
    expect(isChunkLoadError(error)).toBe(expected);
  });
});

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe('the chunk-reload guard', () => {
  afterEach(() => {
    delete (globalThis as { localStorage?: unknown }).localStorage;
  });

  it('allows one reload per build and records its time', () => {
    const storage = new MemoryStorage();
    (globalThis as { localStorage?: unknown }).localStorage = storage;
    const at = new Date('2025-03-13T16:05:00.000Z');
    expect(shouldReloadForChunkError('abc1234', () => at)).toBe(true);
    expect(storage.getItem('chunk-error-reload-attempted:abc1234')).toBe('2025-03-13T16:05:00.000Z');
    expect(shouldReloadForChunkError('abc1234')).toBe(false);
    // A new build may reload once again.
    expect(shouldReloadForChunkError('def5678')).toBe(true);
    expect(chunkReloadGuardKey()).toBe(`chunk-error-reload-attempted:${BUILD_SHA}`);
  });

  it('reloads when storage cannot be used', () => {
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    expect(shouldReloadForChunkError('abc1234')).toBe(true);
    expect(shouldReloadForChunkError('abc1234')).toBe(true);
  });
});

describe('host insets', () => {
  it.each([
    [false, 'linux', 'browser', '0px', '0px'],
    [true, 'linux', 'desktop', '40px', '0px'],
    [true, 'Windows', 'desktop', '40px', '0px'],
    [true, 'macOS', 'desktop', '40px', '0px'],
    [true, 'DARWIN', 'desktop', '40px', '0px'],
    [true, 'android', 'handheld', 'max(env(safe-area-inset-top), 24px)', 'max(env(safe-area-inset-bottom), 16px)'],
    [true, null, 'handheld', 'max(env(safe-area-inset-top), 24px)', 'max(env(safe-area-inset-bottom), 16px)'],
  ] as const)('in host %s on %s: %s', (inHost, os, layout, top, bottom) => {
    expect(hostLayout(inHost, os)).toBe(layout);
    expect(hostInsets(hostLayout(inHost, os))).toEqual({ top, bottom });
  });
});
