/*
 * Assembles the application manifest from compiled-in identity constants, fixed window settings,
 * the command allow-list and three values the build must define, or compilation stops.
 */
#include "app_manifest.h"

#include "app_identity.h"

#ifndef TAVIMOR_UPDATE_HOST
#error "TAVIMOR_UPDATE_HOST must be set by the build"
#endif
#ifndef TAVIMOR_UPDATER_PUBKEY
#error "TAVIMOR_UPDATER_PUBKEY must be set by the build"
#endif
#ifndef TAVIMOR_API_BASE_URL
#error "TAVIMOR_API_BASE_URL must be set by the build"
#endif

namespace hostbridge {

AppManifest build_app_context() {
  AppManifest m;
  m.product_name = kProductName;
  m.version = kProductVersion;
  m.identifier = kBundleIdentifier;
  m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  m.window.label = kMainWindowLabel;
  m.window.title = kProductName;
  m.window.url = "index.html";
  m.window.width = 1200;
  m.window.height = 800;
  m.window.decorations = false;  // the client draws its own title bar

  m.allowed = AllowList::manifest();
  // These are symbolic names, stored unexpanded; this function does not turn them into paths.
  m.fs_scope = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
  m.shell_open = true;

  // A build without deployment values has no updater.
  const std::string update_host = TAVIMOR_UPDATE_HOST;
  m.updater.pubkey = TAVIMOR_UPDATER_PUBKEY;
  // Both the host and the key are required. If either is empty the updater stays inactive and its
  // endpoint list stays empty.
  m.updater.active = !update_host.empty() && !m.updater.pubkey.empty();
  if (m.updater.active) m.updater.endpoints = {update_host + "/updater.json"};
  // Set whether or not the updater is active.
  m.cloud_api_url = TAVIMOR_API_BASE_URL;
  return m;
}

}  // namespace hostbridge
