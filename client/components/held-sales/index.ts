export { HeldCountChip, HeldTransactionsButton } from './HeldCount';
export { HeldTransactionsDialog, recallNotices, type HeldTransactionsDialogProps } from './HeldTransactionsDialog';
export { HoldButton, REWARD_NOT_HELD, type HoldButtonProps } from './HoldButton';
export { heldAt, heldCountLabel, heldLines, useHeldTransactionCount, useHeldTransactions } from './held-queries';
