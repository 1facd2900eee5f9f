export { apiClient, deviceHeaders, getBaseURL, request, setBaseURL, type ApiClient } from './client';
export { getDeviceId, getDeviceLabel } from './device';
export { ApiError } from './errors';
export { clearMirroredAuthToken, mirrorAuthToken, requestPinWidget, writeWidgetSnapshot } from './host-commands';
export { withNetworkRetry, type NetworkRetryOptions } from './retry';
export { isSafeOverrideAddress } from './safe-address';
export { CloudTimeoutError } from './timeout';
export { clearToken, getRefreshThreshold, getToken, refreshTokenSilently, setToken, type RefreshOutcome } from './token';
export type * from './types';
