#pragma once
// The desktop host on GTK 3 + WebKitGTK 4.1: one undecorated window `main` whose web view
// loads the embedded client from the host's own scheme and reaches the command router
// through the ipc scheme.
#include <filesystem>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace hostgtk {

struct DesktopOptions {
  std::filesystem::path config_dir;
  std::string application_id = "com.orlenvale.tavimor";
  // Path and query of the first page, on the host's origin.
  std::string start_path = "/";
  // Called on the main thread each time a page has finished loading (benchmarks use it).
  std::function<void(WebKitWebView*)> on_page_loaded;
};

// Runs until the window closes; returns the process exit code. A second launch with the
// same application id presents the running window instead. Call from the main thread only.
int runDesktopHost(int argc, char** argv, DesktopOptions options);

}  // namespace hostgtk
