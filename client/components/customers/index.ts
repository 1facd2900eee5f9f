export { RecordPaymentModal, type PaymentCustomer, type RecordPaymentModalProps } from './RecordPaymentModal';
export { checkPaymentEntry, PAYMENT_METHODS, type PaymentEntry, type PaymentMethod } from './payment-entry';
export { useRecordCustomerPaymentMutation, type CustomerPaymentInput } from './use-record-payment';
