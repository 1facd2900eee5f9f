// Prints how long opening an up-to-date database takes (schema, then the migration pass)
// on the desktop path, with 50,000 sales in it.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

// Each call builds a new bridge that resolves its config directory to the given folder, so
// successive opens share the database file but no bridge object.
std::shared_ptr<sqlbridge::SqlBridge> bridgeIn(const std::filesystem::path& folder) {
  sqlbridge::BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  return std::make_shared<sqlbridge::SqlBridge>(options);
}

// The span covers building the bridge and the core as well as initDatabase. The end is read before
// the answer is checked and before the core is destroyed at return, so neither teardown nor error
// printing counts.
double openOnce(const std::filesystem::path& folder) {
  auto start = std::chrono::steady_clock::now();
  core::Core core(core::db::makeBridgeBackend(bridgeIn(folder)), core::nativeEnvironment());
  core::Json answer = core.call("initDatabase", core::Json::array());
  auto end = std::chrono::steady_clock::now();
  if (answer.contains("error")) std::fprintf(stderr, "open failed: %s\n", answer["error"].get<std::string>().c_str());
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int sales = argc > 1 ? std::atoi(argv[1]) : 50'000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-open-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);

  // Has to run before the fill, which inserts into the sales table this open creates.
  double first = openOnce(folder);  // creates the schema
  sqlite3* db = nullptr;
  sqlite3_open((folder / "tavimor.db").c_str(), &db);
  // The recursion starts at 1 and stops once i reaches the requested count, so the default gives
  // sale-1 to sale-50000, all with the same timestamp and store.
  std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sales) +
                     ") INSERT INTO sales (id, transaction_number, subtotal, total_amount, created_at, store_id) "
                     "SELECT 'sale-' || i, 'TXN-' || i, 10, 10, '2026-12-01T10:00:00.000Z', 'store-1' FROM n";
  sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  openOnce(folder);  // statistics are due once after the fill; not part of the steady state

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(openOnce(folder));
  // Sorting puts the minimum at the front and the maximum at the back. With the default 20 runs
  // the median is index 10, the upper of the two middle values.
  std::sort(times.begin(), times.end());
  double total = 0;
  for (double t : times) total += t;
  std::printf("open of a new database: %.2f ms\n", first);
  std::printf("open + migrate, up-to-date database with %d sales, %d runs: mean %.2f ms, median %.2f ms, min %.2f ms, max %.2f ms\n",
              sales, runs, total / runs, times[times.size() / 2], times.front(), times.back());
  std::filesystem::remove_all(folder);
  return 0;
}
