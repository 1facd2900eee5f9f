export { FleetFormDialog } from './FleetFormDialog';
export { STORE_TYPES, useDeleteFleetStoreMutation, useSaveFleetStoreMutation, type FleetStoreFields } from './fleet';
export { usePosFullscreenStore, type PosFullscreenState } from './pos-fullscreen';
export {
  PullToRefreshIndicator,
  PullToRefreshProvider,
  usePullToRefresh,
  usePullToRefreshDispatcher,
  usePullToRefreshHandler,
  type PullToRefreshState,
} from './pull-to-refresh';
export { isStandalonePwa } from './standalone';
export { formatRole, UserProfileBadge } from './UserProfileBadge';
