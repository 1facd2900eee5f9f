import type { PosCustomer } from '../types';

export interface CustomerPickerProps {
  customer: PosCustomer | null;
  onChange(customer: PosCustomer | null): void;
}

/** The sale's customer: the trigger, the "Select customer" dialog and "Add new customer". */
export function CustomerPicker(_props: CustomerPickerProps) {
  return <div data-customer-picker />;
}
