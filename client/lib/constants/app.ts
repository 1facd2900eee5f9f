// Build constants, filled in at build time from the file the core's constants come from too.
import type { AppConstants } from './shape';

declare const __APP_CONSTANTS__: AppConstants;

export const {
  APP_NAME,
  APP_VERSION,
  BUILD_SHA,
  API_BASE_URL,
  WEB_APP_URL,
  GUIDES_URL,
  STOREFRONT_BASE_URL,
  DOWNLOAD_URL,
  UPDATER_JSON_URL,
  SUPPORT_EMAIL,
  SYSTEM_EMAIL,
  RECEIPT_FOOTER_DEFAULT,
  SYNC_NOISE,
  CRASH_REPORT_DSN,
  DEFAULT_ADMIN_PIN,
  isDevelopment,
} = __APP_CONSTANTS__;
