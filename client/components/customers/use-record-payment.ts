import { useMutation } from '@tanstack/react-query';
import { useCore } from '../../lib/core';

export interface CustomerPaymentInput {
  customerId: string;
  amount: number;
  paymentMethod: string;
  notes: string;
}

/** Answers the new balance; the touched tables refresh every read of customers and sales. */
export function useRecordCustomerPaymentMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: ({ customerId, amount, paymentMethod, notes }: CustomerPaymentInput) =>
      core.call('recordCustomerPayment', [customerId, amount, paymentMethod, notes.trim() ? notes : null]),
  });
}
