#pragma once
// What the benchmarks share: a scratch folder and a core over a desktop database file in it,
// opened through the SQL bridge as the desktop host opens it.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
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

// Plain SQLite for seeding a database without the core.
inline void check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

inline void exec(sqlite3* db, const std::string& sql) { check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db); }

struct Statement {
  sqlite3* db;
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* handle, const char* sql) : db(handle) { check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  template <class... Values>
  void run(const Values&... values) {
    int at = 1;
    (bind(at++, values), ...);
    check(sqlite3_step(stmt), db);
    sqlite3_reset(stmt);
  }
  void bind(int at, double value) { sqlite3_bind_double(stmt, at, value); }
  void bind(int at, int value) { sqlite3_bind_int(stmt, at, value); }
  void bind(int at, const std::string& value) { sqlite3_bind_text(stmt, at, value.c_str(), -1, SQLITE_TRANSIENT); }
  void bind(int at, const char* value) { sqlite3_bind_text(stmt, at, value, -1, SQLITE_TRANSIENT); }
};

}  // namespace benchsupport
