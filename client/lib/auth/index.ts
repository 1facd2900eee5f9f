export { AuthProvider, type AuthServices } from './AuthProvider';
export { useAuth, type AuthContextValue, type ChangePinResult } from './auth-context';
export {
  AUTO_LOCK_CHOICES,
  autoLockStore,
  useAutoLockStore,
  useAutoLockTimer,
  useLockOnFreshLoad,
  useLockShortcut,
  useSyncAutoLockDurationWithAccount,
} from './autolock';
export { clearLocalDrafts, hasActiveStockAdjustmentDraft, hasActiveStockAuditCount, type ClearDraftsOptions } from './drafts';
export { formatLockoutRemaining } from './lockout';
export { useHasPermission, useOwnGrantScope, useOwnPermissionGroupId } from './permissions';
export { forgetRecentUser, readRecentUsers, type RecentUser } from './session';
