#include "host_services.h"

#include "app_identity.h"
#include "core_family.h"
#include "system_families.h"

#include "core/core.h"
#include "core/db/bridge_backend.h"
#include "sql-bridge/sql_bridge.h"
#include "sql-bridge/sql_family.h"

#include <cstdlib>

namespace hostbridge {

std::filesystem::path desktopConfigDir() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
  }
  return base / kBundleIdentifier;
}

HostServices buildHostServices(const std::filesystem::path& config_dir, PlatformHooks hooks) {
  HostServices services;
  services.config_dir = config_dir;

  sqlbridge::BridgeOptions options;
  options.config_dir = [config_dir]() -> std::optional<std::filesystem::path> { return config_dir; };
  services.sql = std::make_shared<sqlbridge::SqlBridge>(std::move(options));
  services.core = std::make_shared<core::Core>(core::db::makeBridgeBackend(services.sql),
                                               core::nativeEnvironment());

  auto router = std::make_shared<CommandRouter>(AllowList::manifest());
  // The order of the host's start-up; the host's own commands are handled by the router itself.
  router->addFamily(std::make_shared<PendingFamily>("single-instance"));
  router->addFamily(std::make_shared<ShellFamily>(hooks.open_url));
  router->addFamily(std::shared_ptr<CommandFamily>(sqlbridge::makeSqlFamily(services.sql)));
  router->addFamily(std::make_shared<PendingFamily>("updater"));
  router->addFamily(std::make_shared<ProcessFamily>(hooks.exit, hooks.restart));
  router->addFamily(std::make_shared<OsFamily>());
  router->addFamily(std::make_shared<PendingFamily>("fs"));
  router->addFamily(std::make_shared<PendingFamily>("dialog"));
  router->addFamily(std::make_shared<AppFamily>());
  if (hooks.window) router->addFamily(std::make_shared<WindowFamily>(hooks.window));
  router->addFamily(std::make_shared<CoreFamily>(services.core));
  services.router = std::move(router);
  return services;
}

std::string familyInitScript() {
  return "Object.defineProperty(window, '__OSTRA_OS__', {value: Object.freeze(" + OsFamily::facts().dump() +
         "), enumerable: false, configurable: false, writable: false});\n";
}

}  // namespace hostbridge
