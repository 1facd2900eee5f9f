#pragma once
// The desktop host on GTK 3 + WebKitGTK 4.1: one undecorated window `main` whose web view
// loads the embedded client from the host's own scheme and reaches the command router
// through the ipc scheme.
#include "host/bridge/app_folders.h"
#include "host/bridge/app_manifest.h"
#include "host/bridge/dialog_family.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkApplication GtkApplication;

namespace hostgtk {

struct DesktopOptions {
  hostbridge::AppManifest manifest;
  hostbridge::AppFolders folders;
  // Single-instance name; the bundle identifier unless a tool runs beside the real host.
  std::string application_id = "com.orlenvale.tavimor";
  // Path and query of the first page on the host's origin; empty: the manifest's page.
  std::string start_path;
  // Called on the main thread each time a page has finished loading (benchmarks use it).
  std::function<void(WebKitWebView*)> on_page_loaded;
  // Stands in for the native open and save dialogs (tests that cannot click through them).
  std::shared_ptr<hostbridge::DialogService> dialogs;
  // The cloud API address the page is told and may reach; empty: none.
  std::string cloud_api_url;
};

// TAVIMOR_CLOUD_URL as the window's cloud address, or `build_address` (the manifest's) when it
// is not set. A refused setting is said on standard error and answered with nullopt: the
// window must not open pointed at a cloud it may not reach.
std::optional<std::string> cloudApiUrlFromEnvironment(const std::string& build_address);

// Runs until the window closes; returns the process exit code. A second launch with the
// same application id and configuration folder presents the running window instead and ends
// without opening one (over the desktop bus, or the socket beside the instance lock). Call from the main thread only.
// Throws std::runtime_error ("running the application failed: ...") when the window or web
// view cannot be created, or a restart cannot start.
int runDesktopHost(int argc, char** argv, DesktopOptions options);

// The single-instance callback: restores the window labelled `main` from the minimized state
// and gives it the keyboard focus. The second launch's arguments and folder are discarded.
void focus_main_window(GtkApplication* app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace hostgtk
