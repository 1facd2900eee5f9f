#pragma once
// The application manifest: the host's whole configuration, compiled in and built once at
// start-up. Deployment values (update host, verification key) come from the build settings.
#include "allow_list.h"

#include <string>
#include <vector>

namespace hostbridge {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // page of the embedded client
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = false;
};

struct UpdaterConfig {
  bool active = false;
  std::vector<std::string> endpoints;
  // Base64 of the whole text of a minisign public-key file, comment line included.
  std::string pubkey;
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<std::string> icons;
  WindowConfig window;
  AllowList allowed;
  // The file-system scope: these folders and everything beneath them.
  std::vector<std::string> fs_scope;
  UpdaterConfig updater;
  bool shell_open = false;
  // The build's cloud API address; the run command may name another when the window starts.
  std::string cloud_api_url;
};

// Builds the manifest in one pass (the host runs this on its start-up thread).
AppManifest build_app_context();

}  // namespace hostbridge
