// The build constants' shape, shared by the build script that fills them in and the page.
export interface AppConstants {
  readonly APP_NAME: string;
  readonly APP_VERSION: string;
  /** The first 8 characters of the source revision, or "local". */
  readonly BUILD_SHA: string;
  readonly API_BASE_URL: string;
  readonly WEB_APP_URL: string;
  readonly GUIDES_URL: string;
  readonly STOREFRONT_BASE_URL: string;
  readonly DOWNLOAD_URL: string;
  readonly UPDATER_JSON_URL: string;
  readonly SUPPORT_EMAIL: string;
  readonly SYSTEM_EMAIL: string;
  readonly RECEIPT_FOOTER_DEFAULT: string;
  /** Message fragments of failures that are never logged as crashes. */
  readonly SYNC_NOISE: readonly string[];
  /** The crash-report service's address and public key; empty turns the service off. */
  readonly CRASH_REPORT_DSN: string;
  /** The built-in first-run administrator's four-digit PIN; never shown on a screen. */
  readonly DEFAULT_ADMIN_PIN: string;
  readonly isDevelopment: boolean;
}
