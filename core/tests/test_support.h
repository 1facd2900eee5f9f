#pragma once
// Real databases for core tests: the desktop path (SQL bridge over a file in a fresh
// configuration folder) and the browser path (an in-memory image).
#include "core.h"
#include "db/bridge_backend.h"
#include "db/sqlite_backend.h"
#include "sql_bridge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace coretest {

// A rule run through the page's pure entry, with no database; a refusal fails the test.
inline core::Json pure(const std::string& op, const core::Json& args) {
  core::Json answer = core::Core::callPure(op, args);
  EXPECT_FALSE(answer.contains("error")) << op << ": " << answer.dump();
  return answer.value("result", core::Json());
}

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

// One statement on a database file through a plain connection of its own, as another
// program (or the cloud) would see the file; rows come back as JSON objects.
inline core::Json sqlOnFile(const std::filesystem::path& file, const std::string& sql,
                            const core::Json& values = core::Json::array()) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << " in " << sql;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const core::Json& v = values[i];
    int at = static_cast<int>(i + 1);
    if (v.is_null()) sqlite3_bind_null(stmt, at);
    else if (v.is_number_integer()) sqlite3_bind_int64(stmt, at, v.get<int64_t>());
    else if (v.is_number()) sqlite3_bind_double(stmt, at, v.get<double>());
    else if (v.is_string()) sqlite3_bind_text(stmt, at, v.get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
    else sqlite3_bind_text(stmt, at, v.dump().c_str(), -1, SQLITE_TRANSIENT);
  }
  core::Json out = core::Json::array();
  int step;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    core::Json row = core::Json::object();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(stmt, c); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, c); break;
        case SQLITE_NULL: row[name] = nullptr; break;
        default: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      }
    }
    out.push_back(std::move(row));
  }
  EXPECT_EQ(step, SQLITE_DONE) << sqlite3_errmsg(db) << " in " << sql;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// A core over a real database file in a fresh folder, with one store active, and plain
// statements on the same file to seed rows and read what the core wrote.
class CoreOnFile : public ::testing::Test {
 protected:
  static constexpr const char* kStore = "store-main";

  void SetUp() override {
    folder_ = freshFolder();
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(bridgeIn(folder_)), clock_.environment());
    ok("initDatabase", core::Json::array());
    ok("setActiveStoreId", core::Json::array({kStore}));
    exec("INSERT INTO stores (id, name) VALUES (?, 'Main')", core::Json::array({kStore}));
  }
  void TearDown() override {
    core_.reset();
    std::filesystem::remove_all(folder_);
  }

  core::Json call(const std::string& op, const core::Json& args) { return core_->call(op, args); }
  core::Json ok(const std::string& op, const core::Json& args) {
    core::Json answer = call(op, args);
    EXPECT_FALSE(answer.contains("error")) << op << ": " << answer.dump();
    return answer.value("result", core::Json());
  }
  core::Json rows(const std::string& sql, const core::Json& values = core::Json::array()) {
    return sqlOnFile(folder_ / "tavimor.db", sql, values);
  }
  void exec(const std::string& sql, const core::Json& values = core::Json::array()) { rows(sql, values); }
  core::Json row(const std::string& table, const std::string& id) {
    core::Json found = rows("SELECT * FROM " + table + " WHERE id = ?", core::Json::array({id}));
    return found.empty() ? core::Json() : found[0];
  }
  core::Json queueFor(const std::string& record) {
    return rows("SELECT * FROM _sync_queue WHERE record_id = ? ORDER BY created_at, id", core::Json::array({record}));
  }

  ManualClock clock_;
  std::filesystem::path folder_;
  std::unique_ptr<core::Core> core_;
};

enum class BackendKind { Bridge, Image };

inline std::string backendName(BackendKind kind) { return kind == BackendKind::Bridge ? "Bridge" : "Image"; }

inline std::unique_ptr<core::db::Backend> makeBackend(BackendKind kind, const std::filesystem::path& folder) {
  if (kind == BackendKind::Bridge) return core::db::makeBridgeBackend(bridgeIn(folder));
  return core::db::SqliteBackend::fromImage(nullptr, 0);
}

}  // namespace coretest
