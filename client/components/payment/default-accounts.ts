// The destination account each device picks first for card and transfer payments, per store.
// Device-local: kept in local storage, never synced.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const DEFAULT_PAYMENT_ACCOUNTS_KEY = 'tavim-default-payment-accounts';

export type AccountMethod = 'card' | 'transfer';

export interface PaymentAccount {
  id: string;
  name: string;
  account_type: string;
  bank_name?: string | null;
  account_number?: string | null;
}

interface DefaultAccountsState {
  /** "{store id}_{method}" → account id. */
  defaults: Record<string, string>;
  setDefaultAccount(storeId: string, method: AccountMethod, accountId: string): void;
  clearDefaultAccount(storeId: string, method: AccountMethod): void;
}

const defaultKey = (storeId: string, method: AccountMethod) => `${storeId}_${method}`;

export const useDefaultPaymentAccounts = create<DefaultAccountsState>()(
  persist(
    (set) => ({
      defaults: {},
      setDefaultAccount: (storeId, method, accountId) =>
        set((state) => ({ defaults: { ...state.defaults, [defaultKey(storeId, method)]: accountId } })),
      clearDefaultAccount: (storeId, method) =>
        set((state) => {
          const defaults = { ...state.defaults };
          delete defaults[defaultKey(storeId, method)];
          return { defaults };
        }),
    }),
    {
      name: DEFAULT_PAYMENT_ACCOUNTS_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: ({ defaults }) => ({ defaults }),
    },
  ),
);

/** A card terminal serves card payments; every other account serves transfers. */
export function accountServes(account: PaymentAccount, method: AccountMethod): boolean {
  return method === 'card' ? account.account_type === 'pos_terminal' : account.account_type !== 'pos_terminal';
}

export function accountsFor(accounts: readonly PaymentAccount[], method: AccountMethod): PaymentAccount[] {
  return accounts.filter((account) => accountServes(account, method));
}

/** The device default for the method, only while it names a live account serving it. */
export function defaultAccountFor(
  defaults: Record<string, string>,
  storeId: string | null,
  method: AccountMethod,
  accounts: readonly PaymentAccount[],
): string {
  if (!storeId) return '';
  const id = defaults[defaultKey(storeId, method)];
  return id && accounts.some((account) => account.id === id && accountServes(account, method)) ? id : '';
}

export function accountLabel(account: PaymentAccount): string {
  return `${account.name} (${account.bank_name ?? ''})`;
}
