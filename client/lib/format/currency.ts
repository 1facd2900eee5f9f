// Money as every screen, receipt and export writes it.

const LOCALE = 'en-NG';
const FALLBACK_CURRENCY = 'NGN';
const CFA_SUFFIX_CURRENCIES = new Set(['XAF', 'XOF']);

let activeCurrency = '';

/** Set by the store provider from the active store. */
export function setActiveCurrency(code: string | null | undefined): void {
  activeCurrency = code ?? '';
}

export function getActiveCurrency(): string {
  return activeCurrency;
}

let knownCurrencies: Set<string> | null = null;
function isKnownCurrency(code: string): boolean {
  if (!knownCurrencies) {
    try {
      knownCurrencies = new Set(Intl.supportedValuesOf('currency'));
    } catch {
      knownCurrencies = new Set();
    }
  }
  if (knownCurrencies.size > 0) return knownCurrencies.has(code);
  try {
    new Intl.NumberFormat(LOCALE, { style: 'currency', currency: code });
    return true;
  } catch {
    return false;
  }
}

/** The given code, else the active one, else NGN; upper case, letters only; unknown codes become NGN. */
function resolveCurrency(currency?: string | null): string {
  const raw = currency || activeCurrency || FALLBACK_CURRENCY;
  const code = raw.toUpperCase().replace(/[^A-Z]/g, '');
  if (!code) return FALLBACK_CURRENCY;
  if (CFA_SUFFIX_CURRENCIES.has(code)) return code;
  return isKnownCurrency(code) ? code : FALLBACK_CURRENCY;
}

export function isCfaSuffixCurrency(currency?: string | null): boolean {
  const code = (currency || activeCurrency || FALLBACK_CURRENCY).toUpperCase().replace(/[^A-Z]/g, '');
  return CFA_SUFFIX_CURRENCIES.has(code);
}

const formatters = new Map<string, Intl.NumberFormat>();
function formatter(key: string, make: () => Intl.NumberFormat): Intl.NumberFormat {
  let found = formatters.get(key);
  if (!found) {
    found = make();
    formatters.set(key, found);
  }
  return found;
}

function cfa(amount: number): string {
  return `${formatter('cfa', () => new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 })).format(amount)} F`;
}

function currencyFormatter(code: string, wholeOnly: boolean): Intl.NumberFormat {
  return formatter(`${code}:${wholeOnly}`, () =>
    new Intl.NumberFormat(LOCALE, {
      style: 'currency',
      currency: code,
      minimumFractionDigits: 0,
      ...(wholeOnly ? { maximumFractionDigits: 0 } : {}),
    }),
  );
}

export function formatCurrency(amount: number, currency?: string | null): string {
  const code = resolveCurrency(currency);
  if (CFA_SUFFIX_CURRENCIES.has(code)) return cfa(amount);
  return currencyFormatter(code, false).format(amount);
}

/** As formatCurrency, but naira amounts never show kobo. */
export function formatMetricCurrency(amount: number, currency?: string | null): string {
  const code = resolveCurrency(currency);
  if (CFA_SUFFIX_CURRENCIES.has(code)) return cfa(amount);
  return currencyFormatter(code, code === FALLBACK_CURRENCY).format(amount);
}

export function getCurrencySymbol(currency?: string | null): string {
  const code = resolveCurrency(currency);
  if (CFA_SUFFIX_CURRENCIES.has(code)) return 'F';
  const parts = currencyFormatter(code, false).formatToParts(0);
  return parts.find((part) => part.type === 'currency')?.value ?? '';
}
