// @ts-check
// The headers every server of the app sends, so the page is cross-origin isolated and may
// share memory with the core worker: calls then cross through it rather than as messages
// (lib/core/shared-calls.ts). "credentialless" still lets the page show images from other
// sites, fetched without their cookies. Workers' scripts need them too.
export const CROSS_ORIGIN_ISOLATION = Object.freeze({
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'credentialless',
});
