// The desktop host with the browser tests' check-only pages embedded beside the shipped
// client, opening the settings check page: the window test types into its form with real
// key presses. Never shipped; the same window, bridge and single instance as `tavimor`.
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
    options.application_id = options.manifest.identifier;
    options.start_path = "/tests/settings-check.html";
    return hostgtk::runDesktopHost(argc, argv, std::move(options));
  });
}
