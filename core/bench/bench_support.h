#pragma once
// What the benchmarks share: a scratch folder and a core over a desktop database file in it,
// opened through the SQL bridge as the desktop host opens it.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <linux/perf_event.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchsupport {

inline std::filesystem::path freshFolder(const std::string& prefix) {
  auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  return folder;
}

// A core over `folder`'s database, schema applied, working for `store` (and as `user` when given).
// `bridge`, when given, receives the bridge the core reaches its file through.
inline std::unique_ptr<core::Core> openCore(const std::filesystem::path& folder, const std::string& store,
                                            const std::optional<std::string>& user = std::nullopt,
                                            std::shared_ptr<sqlbridge::SqlBridge>* bridge = nullptr) {
  sqlbridge::BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  auto shared = std::make_shared<sqlbridge::SqlBridge>(options);
  if (bridge) *bridge = shared;
  auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(shared), core::nativeEnvironment());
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

// The name of the `index`th seeded sale: a UUID whose leading digits scatter, as real ones do.
inline std::string seededSaleId(int index) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", static_cast<unsigned>(index) * 2654435761u, index);
  return id;
}

// The day of the `index`th seeded sale, spread over nine months of 2026.
inline std::string seededSaleDate(int index) { return "2026-0" + std::to_string(1 + index % 9) + "-10T10:00:00.000Z"; }

// The rows every till figure starts from, inside the caller's transaction: the store
// "bench-store", its administrator "u1", the customer "c1" (no balance, no points), and
// `products` products "p0", "p1", … of two batches each: "-b0" holding one unit, so that a line
// of two draws from both, and "-b1" holding `secondBatchUnits`, each with its purchase movement.
inline void seedOpeningStore(sqlite3* db, int products, int secondBatchUnits) {
  exec(db, "INSERT INTO stores (id, name, vat_percentage) VALUES ('bench-store', 'Bench', 7.5)");
  exec(db, "INSERT INTO users (id, first_name, username, role, store_id) VALUES ('u1', 'Ada', 'ada', 'admin', 'bench-store')");
  exec(db, "INSERT INTO customers (id, first_name, outstanding_balance, loyalty_points, store_id, created_at) "
           "VALUES ('c1', 'Bola', 0, 0, 'bench-store', '2026-01-01T00:00:00.000Z')");
  Statement product(db, "INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, 100, 'bench-store')");
  Statement batch(db, "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                      "is_active, store_id, created_at) VALUES (?, ?, ?, ?, ?, 40, 1, 'bench-store', '2026-01-01T00:00:00.000Z')");
  Statement movement(db, "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, "
                         "store_id, created_at) VALUES (?, ?, ?, 'purchase', ?, 'bench-store', '2026-01-01T00:00:00.000Z')");
  for (int i = 0; i < products; ++i) {
    std::string id = "p" + std::to_string(i);
    product.run(id, "Product " + std::to_string(i));
    for (int b = 0; b < 2; ++b) {
      std::string batchId = id + "-b" + std::to_string(b);
      int units = b == 0 ? 1 : secondBatchUnits;
      batch.run(batchId, id, batchId, b == 0 ? "2027-01-01" : "2027-06-01", units);
      movement.run("m-" + batchId, batchId, id, units);
    }
  }
}

// User-space instructions retired by the calling thread: unlike the wall clock, the count
// hardly moves with the machine's load. Counts nothing (`available()` false) where the kernel
// refuses performance counters.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  bool available() const { return fd_ >= 0; }
  long long read() const {
    long long count = 0;
    if (fd_ < 0 || ::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
  }

 private:
  int fd_ = -1;
};

}  // namespace benchsupport
