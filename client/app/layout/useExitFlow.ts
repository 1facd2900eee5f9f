// "Switch Account" and "Log out completely": ask first when unsynced rows or an unfinished
// stock count would be left behind, then lock for a switch or sign out.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { autoLockStore, hasActiveStockAuditCount, useAuth } from '../../lib/auth';
import { useCore } from '../../lib/core';
import { queryKeys } from '../../lib/query';
import { removeKey, STORAGE_KEYS } from '../../lib/storage/keys';
import { useStore } from '../../lib/store';
import { exitDialogText, type ExitDialogText, type ExitKind } from './rules';

export interface ExitFlow {
  dialog: (ExitDialogText & { kind: ExitKind }) | null;
  close(): void;
  confirm(): Promise<void>;
  request(kind: ExitKind): Promise<void>;
  logInAgain(): void;
}

export function useExitFlow(): ExitFlow {
  const core = useCore();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const { logout } = useAuth();
  const { activeStoreId } = useStore();
  const [dialog, setDialog] = useState<ExitFlow['dialog']>(null);

  async function act(kind: ExitKind) {
    if (kind === 'switch') {
      autoLockStore().getState().lockForSwitch();
      return;
    }
    removeKey(STORAGE_KEYS.recentUsers);
    await logout();
    navigate('/login');
  }

  async function request(kind: ExitKind) {
    const [pending, counting] = await Promise.all([
      kind === 'logout'
        ? queryClient.fetchQuery({ ...queryKeys.sync.queueCount(), queryFn: () => core.call('getSyncQueueCount', []), staleTime: 0 }).catch(() => 0)
        : Promise.resolve(0),
      hasActiveStockAuditCount(core, activeStoreId).catch(() => false),
    ]);
    const text = exitDialogText(kind, pending, counting);
    if (text) setDialog({ ...text, kind });
    else await act(kind);
  }

  return {
    dialog,
    close: () => setDialog(null),
    confirm: async () => {
      const kind = dialog?.kind;
      setDialog(null);
      if (kind) await act(kind);
    },
    request,
    logInAgain: () => {
      removeKey(STORAGE_KEYS.user);
      removeKey(STORAGE_KEYS.recentUsers);
      navigate('/login');
    },
  };
}
