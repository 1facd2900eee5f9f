/*
 * Builds the shared services in dependency order and hands them to the router's families. The
 * scope comes first because the SQL bridge's file check holds it, then the bridge, then the core
 * on top of the bridge. The scope and the event hub are shared handles, so an entry added to the
 * scope later also counts for SQL, and updater progress uses the same sink as page events. The
 * shorter overload supplies the built-in manifest and the desktop folders.
 */
#include "host_services.h"

#include "app_identity.h"
#include "core_family.h"
#include "fs_family.h"
#include "host_commands.h"
#include "path_family.h"
#include "system_families.h"
#include "updater_family.h"

#include "core/core.h"
#include "core/db/bridge_backend.h"
#include "sql-bridge/sql_bridge.h"
#include "sql-bridge/sql_family.h"

namespace hostbridge {

std::filesystem::path desktopConfigDir() { return desktopAppFolders().config; }

HostServices buildHostServices(const AppManifest& manifest, const AppFolders& folders, PlatformHooks hooks) {
  HostServices services;
  services.folders = folders;

  services.scope = std::make_shared<FsScope>(folders);
  sqlbridge::BridgeOptions options;
  // The callback owns a copy of the path, since the bridge outlives the `folders` reference passed
  // to this function.
  options.config_dir = [config_dir = folders.config]() -> std::optional<std::filesystem::path> { return config_dir; };
  // SQL reaches the same files as the fs commands: a backup to a file picked in a dialog works.
  options.file_scope = [scope = services.scope](const std::filesystem::path& path) { return scope->allows(path); };
  services.sql = std::make_shared<sqlbridge::SqlBridge>(std::move(options));
  services.core = std::make_shared<core::Core>(core::db::makeBridgeBackend(services.sql),
                                               core::nativeEnvironment());
  services.events = std::make_shared<EventHub>();

  auto router = std::make_shared<CommandRouter>(manifest.allowed);
  // The host's start-up order: single instance, shell, SQL bridge, updater, process, os, fs,
  // dialogs; then the families every host carries, and the business core.
  router->addFamily(std::make_shared<SingleInstanceFamily>());
  // A manifest without `shell_open` leaves the opener empty, so the family is still registered but
  // answers the unsupported error for a link it would otherwise open.
  router->addFamily(std::make_shared<ShellFamily>(manifest.shell_open ? hooks.open_url : nullptr));
  router->addFamily(std::shared_ptr<CommandFamily>(sqlbridge::makeSqlFamily(services.sql)));
  router->addFamily(std::make_shared<UpdaterFamily>(manifest.updater, manifest.version, services.events,
                                                    hooks.installer));
  router->addFamily(std::make_shared<ProcessFamily>(hooks.exit, hooks.restart));
  router->addFamily(std::make_shared<OsFamily>());
  router->addFamily(std::make_shared<FsFamily>(services.scope));
  router->addFamily(std::make_shared<DialogFamily>(hooks.dialogs, services.scope));
  router->addFamily(std::make_shared<AppFamily>());
  router->addFamily(std::make_shared<EventFamily>(services.events));
  // The window family is left out altogether when there is no window, unlike the shell and process
  // families, which are registered with empty hooks and answer the unsupported error themselves.
  if (hooks.window) router->addFamily(std::make_shared<WindowFamily>(hooks.window));
  router->addFamily(std::make_shared<PathFamily>(folders));
  router->addFamily(std::make_shared<CoreFamily>(services.core));
  router->setHostCommandHandler(app_command_handler);
  services.router = std::move(router);
  return services;
}

HostServices buildHostServices(const std::filesystem::path& config_dir, PlatformHooks hooks) {
  return buildHostServices(build_app_context(), desktopAppFolders(config_dir), std::move(hooks));
}

// The dumped JSON serves directly as a JavaScript literal. `Object.freeze` locks the object's
// fields, and the property flags keep page scripts from replacing or deleting the property.
// Defining it a second time on the same window would throw, because a new object is a different
// value, so the script must run once per window.
std::string familyInitScript() {
  return "Object.defineProperty(window, '__OSTRA_OS__', {value: Object.freeze(" + OsFamily::facts().dump() +
         "), enumerable: false, configurable: false, writable: false});\n";
}

}  // namespace hostbridge
