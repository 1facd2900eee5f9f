#pragma once
// Wires the desktop's shared services together: one SQL bridge, the business core over the
// bridge's pool, and the command router with every family registered. Used by the window
// host and by tavimor-cli, so both dispatch through the same router.
#include "app_folders.h"
#include "app_manifest.h"
#include "command_router.h"
#include "dialog_family.h"
#include "event_family.h"
#include "fs_scope.h"
#include "window_family.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sqlbridge {
class SqlBridge;
}
namespace core {
class Core;
}

namespace hostupdater {
class UpdateInstaller;
}

namespace hostbridge {

// What a platform back end lends the families; empty members mean "not available here".
struct PlatformHooks {
  std::shared_ptr<WindowControl> window;               // registers the window family
  std::shared_ptr<DialogService> dialogs;              // native open and save
  std::function<void(const std::string&)> open_url;    // shell open
  std::function<void(int)> exit;                       // process exit
  std::function<void()> restart;                       // process restart
  std::shared_ptr<hostupdater::UpdateInstaller> installer;          // where a verified update goes
};

// Thread-safety: built once on the main thread; the router is then shared by every thread.
// Destroying the last handle to `sql` closes every pool.
struct HostServices {
  AppFolders folders;
  std::shared_ptr<sqlbridge::SqlBridge> sql;
  std::shared_ptr<core::Core> core;
  std::shared_ptr<FsScope> scope;
  std::shared_ptr<EventHub> events;
  std::shared_ptr<CommandRouter> router;
};

// The per-user configuration folder: $XDG_CONFIG_HOME (else ~/.config) + the bundle identifier.
std::filesystem::path desktopConfigDir();

// Families in the host's start-up order, then the host's own command handler.
HostServices buildHostServices(const AppManifest& manifest, const AppFolders& folders, PlatformHooks hooks = {});
// The desktop folders with `config_dir` as the configuration folder, and the built-in manifest.
HostServices buildHostServices(const std::filesystem::path& config_dir, PlatformHooks hooks = {});

// Scripts the families inject into every page before its own scripts (os facts).
std::string familyInitScript();

}  // namespace hostbridge
