// What leaves the page or stays in a log never carries a secret: values under secret-looking
// keys are masked, and long lists are cut short.

const SECRET_KEY_PARTS = ['password', 'token', 'pin', 'newpassword', 'oldpassword', 'credentials', 'code'];
const MASK = '********';

function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  return SECRET_KEY_PARTS.some((part) => lower.includes(part));
}

function sanitizeValue(value: unknown): unknown {
  if (Array.isArray(value)) {
    if (value.length > 10) return [`Array(${value.length})`, ...value.slice(0, 3).map(sanitizeValue), '...truncated'];
    return value.map(sanitizeValue);
  }
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value)) out[key] = isSecretKey(key) ? MASK : sanitizeValue(member);
    return out;
  }
  return value;
}

/** Masks secrets in a value; a JSON text is parsed first, any other text is left as it is. */
export function sanitizePayload(value: unknown): unknown {
  if (value === null || value === undefined || value === '') return value;
  if (typeof value === 'string') {
    try {
      return sanitizeValue(JSON.parse(value));
    } catch {
      return value;
    }
  }
  return sanitizeValue(value);
}

// name=value pairs in a query or fragment; the name decides whether the value is a secret.
const PARAMETER = /([?#&;])([^=&#\s?;]+)=([^&#\s;]*)/g;

/** Masks the values of secret-named query and fragment parameters inside a free text. */
export function sanitizeText(text: string): string {
  return text.replace(PARAMETER, (whole, separator: string, name: string) => {
    let decoded = name;
    try {
      decoded = decodeURIComponent(name);
    } catch {
      // A name that does not decode is judged as written.
    }
    return isSecretKey(decoded) ? `${separator}${name}=${MASK}` : whole;
  });
}
