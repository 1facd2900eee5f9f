#pragma once
// Real databases for core tests: the desktop path (SQL bridge over a file in a fresh
// configuration folder) and the browser path (an in-memory image).
#include "core.h"
#include "db/bridge_backend.h"
#include "db/sqlite_backend.h"
#include "sql_bridge.h"

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace coretest {

inline std::filesystem::path freshFolder() {
  std::random_device device;
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-core-" + std::to_string(device()));
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::shared_ptr<sqlbridge::SqlBridge> bridgeIn(const std::filesystem::path& folder) {
  sqlbridge::BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  return std::make_shared<sqlbridge::SqlBridge>(options);
}

// A fixed clock, so timestamps are predictable.
inline core::Environment fixedEnvironment(int64_t now_ms = 1797405940123) {
  core::Environment environment = core::nativeEnvironment();
  environment.now_ms = [now_ms] { return now_ms; };
  return environment;
}

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<int64_t> now = std::make_shared<int64_t>(1797405940123);
  core::Environment environment() const {
    core::Environment environment = core::nativeEnvironment();
    auto shared = now;
    environment.now_ms = [shared] { return *shared; };
    return environment;
  }
  void advance(int64_t ms) const { *now += ms; }
};

// A core over a fresh in-memory database, opened.
inline std::unique_ptr<core::Core> memoryCore(const core::Environment& environment) {
  auto core = std::make_unique<core::Core>(core::db::SqliteBackend::fromImage(nullptr, 0), environment);
  core->call("initDatabase", core::Json::array());
  return core;
}

enum class BackendKind { Bridge, Image };

inline std::string backendName(BackendKind kind) { return kind == BackendKind::Bridge ? "Bridge" : "Image"; }

inline std::unique_ptr<core::db::Backend> makeBackend(BackendKind kind, const std::filesystem::path& folder) {
  if (kind == BackendKind::Bridge) return core::db::makeBridgeBackend(bridgeIn(folder));
  return core::db::SqliteBackend::fromImage(nullptr, 0);
}

}  // namespace coretest
