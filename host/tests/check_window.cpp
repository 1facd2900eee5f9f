// The desktop host with the browser tests' check-only pages embedded beside the shipped
// client, opening the settings check page (or the page TAVIMOR_CHECK_START_PATH names): the
// window tests type into it with real key presses. Never shipped; the same window, bridge and
// single instance as `tavimor`.
#include <cstdlib>
#include <optional>
#include <string>

#include "host/app/startup.h"
#include "host/bridge/app_folders.h"
#include "host/bridge/app_manifest.h"
#include "host/gtk/desktop_host.h"

int main(int argc, char** argv) {
  hostapp::installCrashHook();
  return hostapp::runtimeStart([argc, argv] {
    hostgtk::DesktopOptions options;
    options.manifest = hostbridge::build_app_context();
    options.folders = hostbridge::desktopAppFolders();
    std::optional<std::string> cloud = hostgtk::cloudApiUrlFromEnvironment(options.manifest.cloud_api_url);
    if (!cloud) return 2;
    options.cloud_api_url = *cloud;
    options.application_id = options.manifest.identifier;
    const char* start_path = std::getenv("TAVIMOR_CHECK_START_PATH");
    options.start_path = start_path && *start_path ? start_path : "/tests/settings-check.html";
    return hostgtk::runDesktopHost(argc, argv, std::move(options));
  });
}
