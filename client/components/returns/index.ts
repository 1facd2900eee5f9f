export { NOTHING_PICKED, ReturnDialog, type ReturnDialogProps } from './ReturnDialog';
export { DISCARD_REASONS } from './return-selection';
export { STOCK_UPDATED_AFTER_RETURN, useReturnCompleted } from './use-return-completed';
export { RETURN_NOT_ALLOWED, RETURN_SALE_PARAM, SALE_NOT_FOUND, useReturnSaleParam, type ReturnSaleParam } from './use-return-sale-param';
