/** Loads `path` as a new page, so the whole client state starts afresh. */
export function navigateWithFullReload(path: string): void {
  window.location.assign(path);
}
