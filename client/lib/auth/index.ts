export { AuthProvider, type AuthServices } from './AuthProvider';
export { useAuth, type AuthContextValue, type ChangePinResult } from './auth-context';
export {
  AUTO_LOCK_CHOICES,
  autoLockStore,
  lockOnFreshLoad,
  useAutoLockStore,
  useAutoLockTimer,
  useLockOnFreshLoad,
  useLockShortcut,
  useSyncAutoLockDurationWithAccount,
} from './autolock';
export { clearLocalDrafts, hasActiveStockAdjustmentDraft, hasActiveStockAuditCount, type ClearDraftsOptions } from './drafts';
export { formatLockoutRemaining } from './lockout';
export { useHasPermission, useOwnGrantScope, useOwnPermissionGroupId } from './permissions';
export { DEFAULT_GROUP_PERMISSIONS, PERMISSION_CATALOG, PERMISSION_CATALOG_VERSION, STAFF_ROLES, permissionCategories } from './permission-catalog';
export { forgetRecentUser, readRecentUsers, type RecentUser } from './session';
