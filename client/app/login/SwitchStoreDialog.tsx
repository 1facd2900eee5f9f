// The question before a device that holds one store's data takes another's.
import { ConfirmDialog } from '../../components/ui';
import { UNFINISHED_COUNT_WIPE_NOTE, useUnfinishedStockCountOnDevice } from '../../lib/auth/drafts';
import type { PendingSwitch } from './use-setup-flow';

export function SwitchStoreDialog({ pending }: { pending: PendingSwitch | null }) {
  const unfinishedCount = useUnfinishedStockCountOnDevice(pending !== null);
  const newBusiness = pending?.question.newBusiness ?? false;
  return (
    <ConfirmDialog
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open) pending?.answer(false);
      }}
      title={newBusiness ? 'Confirm New Account Setup' : 'Confirm Store Switch'}
      description={
        <div className="grid gap-3" id="switch-question">
          <p>
            This device is already configured with local data for “{pending?.question.localStoreName}”.{' '}
            {newBusiness ? 'Linking this device to the new account you just created will' : 'Syncing a different store will'}{' '}
            <strong>permanently DELETE</strong> all current local data (products, batches, sales, and accounts)
            {newBusiness ? ' to make room for the new, empty store.' : " and replace it with the new store's data."}
          </p>
          {unfinishedCount ? <p>{UNFINISHED_COUNT_WIPE_NOTE}</p> : null}
          <p>Do you want to proceed?</p>
        </div>
      }
      confirmLabel={newBusiness ? 'Wipe & Link New Account' : 'Wipe & Sync New Store'}
      cancelLabel="Keep Current Store"
      onConfirm={() => pending?.answer(true)}
    />
  );
}
