/** A whole e-mail address as typed: no blanks, one "@", and a domain with a dot and at least two characters after it. */
export function looksLikeCompleteEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(text.trim());
}
