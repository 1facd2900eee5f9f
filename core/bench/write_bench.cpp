// Prints the cost of one generic insert (the row, its queue row, the audit row and the audit
// row's queue row, one transaction) against the same four inserts done directly on SQLite,
// both on a database file in WAL mode, and the ratio.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

// The random suffix gives each run its own folder, so a database left by an interrupted run is not
// picked up again. The caller removes the folder.
std::filesystem::path freshFolder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  return folder;
}

// The schema and the active store are set up before the clock starts, so the average covers only
// the insert calls and the building of their arguments.
double genericInserts(int count) {
  auto folder = freshFolder("tavimor-write-bench-");
  sqlbridge::BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  core::Core core(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)), core::nativeEnvironment());
  core.call("initDatabase", core::Json::array());
  core.call("setActiveStoreId", core::Json::array({"store-1"}));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    core::Json answer = core.call(
        "insert", core::Json::array({"customers", {{"first_name", "Customer " + std::to_string(i)}, {"phone", "0800"}}}));
    // A failed insert is told on stderr but stays in the average, so any such line means the
    // figure does not describe successful inserts alone.
    if (answer.contains("error")) std::fprintf(stderr, "insert failed: %s\n", answer.dump().c_str());
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
  std::filesystem::remove_all(folder);
  return us;
}

// The same four rows with prepared statements, one transaction per customer.
double directInserts(int count) {
  auto folder = freshFolder("tavimor-write-bench-raw-");
  {
    // The core builds the tables, so both measurements write to the same schema. The block closes
    // this core before the raw connection opens the file.
    sqlbridge::BridgeOptions options;
    options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
    core::Core schema(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)), core::nativeEnvironment());
    schema.call("initDatabase", core::Json::array());
  }
  sqlite3* db = nullptr;
  sqlite3_open((folder / "tavimor.db").c_str(), &db);
  // Journal mode is kept in the file, but synchronous and foreign_keys belong to a connection and
  // have to be set on this one.
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  // All four statements share one numbering: ?1 the name, ?2 the customer's id, ?3 the time. One
  // binding loop therefore serves them all. For i = 7 the customer is c-7, its audit row a-c-7,
  // and the last statement queues that same a-c-7.
  const char* statements[] = {
      "INSERT INTO customers (first_name, phone, id, created_at, updated_at, _version, _synced, store_id) "
      "VALUES (?1, '0800', ?2, ?3, ?3, 1, 0, 'store-1')",
      "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) "
      "VALUES ('customers', ?2, 'INSERT', ?1, ?3, 0)",
      "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
      "occurrence_count, last_occurred_at, created_at) VALUES ('a-' || ?2, NULL, 'store-1', 'INSERT', 'customers', ?2, ?1, "
      "NULL, 1, ?3, ?3)",
      "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) "
      "VALUES ('audit_logs', 'a-' || ?2, 'INSERT', ?1, ?3, 0)"};
  sqlite3_stmt* prepared[4];
  // Prepared once, ahead of the clock, so parsing and planning the SQL stay out of the direct
  // figure.
  for (int s = 0; s < 4; ++s) sqlite3_prepare_v2(db, statements[s], -1, &prepared[s], nullptr);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    std::string name = "Customer " + std::to_string(i), id = "c-" + std::to_string(i), now = "2026-12-16T08:00:00.000Z";
    // One explicit transaction makes the four inserts share a single commit; without it SQLite
    // would commit after each statement.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* stmt : prepared) {
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 3, now.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      // SQLite refuses new bindings on a statement that was stepped and not reset, so the next
      // customer depends on this.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
  // Statements go before the connection, since sqlite3_close refuses to close while any is
  // unfinalized.
  for (sqlite3_stmt* stmt : prepared) sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  double generic = genericInserts(count);
  double direct = directInserts(count);
  std::printf("generic insert (row, queue row, audit row, audit queue row): %.1f us per insert over %d inserts\n", generic,
              count);
  std::printf("the same four inserts directly on SQLite:                   %.1f us per insert\n", direct);
  // Above 1 the generic path is slower: 300 us against 100 us prints 3.00.
  std::printf("ratio generic / direct: %.2f\n", generic / direct);
  return 0;
}
