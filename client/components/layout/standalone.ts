/** True when the page runs as an installed app: standalone display mode, or a home-screen app. */
export function isStandalonePwa(): boolean {
  try {
    if (globalThis.matchMedia?.('(display-mode: standalone)').matches) return true;
    return (globalThis.navigator as Navigator & { standalone?: boolean } | undefined)?.standalone === true;
  } catch {
    return false;
  }
}
