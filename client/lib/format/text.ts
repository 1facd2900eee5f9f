// Names, labels and small texts as every screen writes them.

export function getUserInitials(first?: string | null, last?: string | null): string {
  const initials = `${(first ?? '').trim().charAt(0)}${(last ?? '').trim().charAt(0)}`.toUpperCase();
  return initials || 'U';
}

export function pluralize(n: number, singular: string, plural?: string): string {
  return n === 1 ? singular : (plural ?? `${singular}s`);
}

export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function capitalizeWords(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_, space: string, letter: string) => space + letter.toUpperCase());
}

/** The all-label for "all"; otherwise underscores as spaces and every word capitalised. */
export function formatFilterLabel(value: string, allLabel = 'All'): string {
  if (value === 'all') return allLabel;
  return capitalizeWords(value.replace(/_/g, ' '));
}

/** The message of an error or the text itself, when not blank. */
export function errorDescription(error: unknown): string | undefined {
  if (error instanceof Error) return error.message.trim() ? error.message : undefined;
  if (typeof error === 'string') return error.trim() ? error : undefined;
  return undefined;
}

const MOBILE_AGENTS = /Android|webOS|iPhone|iPad|iPod|BlackBerry|IEMobile|Opera Mini/i;

export function isMobileDevice(): boolean {
  if (typeof window === 'undefined') return false;
  return window.innerWidth < 768 || MOBILE_AGENTS.test(window.navigator.userAgent);
}

export function isNativeMobileApp(inHost: boolean, osType: string | null | undefined): boolean {
  return inHost && (osType === 'android' || osType === 'ios');
}
