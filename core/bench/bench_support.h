#pragma once
// What the benchmarks share: a scratch folder and a core over a desktop database file in it,
// opened through the SQL bridge as the desktop host opens it.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace benchsupport {

inline std::filesystem::path freshFolder(const std::string& prefix) {
  auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  return folder;
}

// A core over `folder`'s database, schema applied, working for `store` (and as `user` when given).
inline std::unique_ptr<core::Core> openCore(const std::filesystem::path& folder, const std::string& store,
                                            const std::optional<std::string>& user = std::nullopt) {
  sqlbridge::BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)),
                                           core::nativeEnvironment());
  core->call("initDatabase", core::Json::array());
  core->call("setActiveStoreId", core::Json::array({store}));
  if (user) core->call("setCurrentUser", core::Json::array({*user}));
  return core;
}

}  // namespace benchsupport
