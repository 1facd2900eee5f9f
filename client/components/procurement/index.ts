export { ReceivePanel, type ReceivePanelProps } from './ReceivePanel';
export { OwedSettlementNotice, type DeliveredUnits } from './OwedSettlementNotice';
export { DroppedReceiptWarning } from './DroppedReceiptWarning';
export { EditCategoryDialog, type CategoryTarget } from './EditCategoryDialog';
