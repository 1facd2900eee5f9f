// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { consumePostRestoreCloudLinkNotice, markRestoredForCloudLinkNotice } from './post-restore';

describe('the post-restore notice flag', () => {
  beforeEach(() => sessionStorage.clear());

  it.each([
    ['restored, not linked', true, false, true],
    ['restored, linked', true, true, false],
    ['not restored', false, false, false],
  ])('%s: shown %s', (_name, restored, linked, shown) => {
    if (restored) markRestoredForCloudLinkNotice();
    expect(sessionStorage.getItem('tavim_just_restored')).toBe(restored ? '1' : null);
    expect(consumePostRestoreCloudLinkNotice(linked)).toBe(shown);
    // Read once: the flag is gone either way.
    expect(sessionStorage.getItem('tavim_just_restored')).toBeNull();
    expect(consumePostRestoreCloudLinkNotice(linked)).toBe(false);
  });
});
