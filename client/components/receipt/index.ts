export { ProformaInvoiceDialog, type ProformaInvoiceDialogProps, type QuoteCustomer } from './ProformaInvoiceDialog';
export { PAGE_STYLES, readPaperSize, useReceiptPaperSize, type DocumentType, type PaperSize } from './paper-size';
export { FRAME_REMOVAL_MS, NO_FRAME_DOCUMENT, NO_FRAME_WINDOW, STYLESHEET_WAIT_MS, printNode } from './print-node';
export { Printer } from './Printer';
export { ReceiptView, documentNumber, type ReceiptViewProps } from './ReceiptView';
export { SaleCompletedDialog, type SaleCompletedDialogProps } from './SaleCompletedDialog';
export { PRINT_FAILED_MESSAGE, usePrintReceipt } from './usePrintReceipt';
