// The desktop host's entry: the crash hook, the manifest built on its start-up thread, then
// the window and its event loop on the main thread.
#include "host/app/startup.h"
#include "host/bridge/app_folders.h"
#include "host/bridge/app_manifest.h"
#include "host/gtk/desktop_host.h"

#include <optional>

namespace {

int run_application(int argc, char** argv) {
  hostapp::installCrashHook();
  // The builder: default settings; families and the host's own command handler are
  // registered in start-up order when the application is built from the manifest.
  hostgtk::DesktopOptions options;

  std::optional<hostbridge::AppManifest> manifest;
  hostapp::runOnStartupThread([&manifest] { manifest = hostbridge::build_app_context(); });

  options.manifest = std::move(*manifest);
  std::optional<std::string> cloud = hostgtk::cloudApiUrlFromEnvironment(options.manifest.cloud_api_url);
  if (!cloud) return 2;
  options.cloud_api_url = *cloud;
  options.folders = hostbridge::desktopAppFolders();
  options.application_id = options.manifest.identifier;
  try {
    return hostgtk::runDesktopHost(argc, argv, std::move(options));
  } catch (const std::exception& e) {
    hostapp::panic(e.what());
  }
}

int app_main(int argc, char** argv) { return run_application(argc, argv); }

int process_entry(int argc, char** argv) {
  return hostapp::runtimeStart([argc, argv] { return app_main(argc, argv); });
}

}  // namespace

int main(int argc, char** argv) { return process_entry(argc, argv); }
