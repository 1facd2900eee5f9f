export { PaymentDialog, CREDIT_NEEDS_CUSTOMER, type PaymentCustomer, type PaymentDialogProps } from './PaymentDialog';
export {
  DEFAULT_PAYMENT_ACCOUNTS_KEY,
  accountLabel,
  accountServes,
  accountsFor,
  defaultAccountFor,
  useDefaultPaymentAccounts,
  type AccountMethod,
  type PaymentAccount,
} from './default-accounts';
export {
  PAYMENT_FAILED_MESSAGE,
  REWARD_REMOVED_SUFFIX,
  SALE_COMPLETED_MESSAGE,
  createPaymentRunner,
  refusalOutcome,
  sendSale,
  type PaymentAnswer,
  type PaymentOutcome,
  type PaymentRequest,
} from './process-payment';
