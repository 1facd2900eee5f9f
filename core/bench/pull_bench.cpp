// Prints how fast pulled pages land through the call surface (applyPullPage, one transaction
// per page) on a desktop database file that already holds a store of 100,000 rows and 1,000
// queued local changes: 500-row pages mixing products, batches and movements.
#include "bench_support.h"
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kStore = "store-bench";
constexpr int kPages = 40;

// The seed both pull benchmarks share: a store of 100,000 rows and 1,000 queued changes.
std::string seedSql() {
  std::ifstream file(PULL_BENCH_SEED);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string stamp(int page, int row) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-12-01T%02d:%02d:%02d.%03dZ", page / 60 % 24, page % 60, row / 1000 % 60, row % 1000);
  return text;
}

// 200 products (half of them existing rows), 150 new batches, 150 movements into those batches.
Json pageOf(int page, std::mt19937& random) {
  Json products = Json::array(), batches = Json::array(), movements = Json::array();
  for (int i = 0; i < 200; ++i) {
    std::string id = i % 2 == 0 ? "p" + std::to_string(random() % 40000) : "np" + std::to_string(page) + "-" + std::to_string(i);
    products.push_back(Json{{"id", id}, {"name", "Pulled " + id}, {"selling_price", 120}, {"store_id", kStore},
                            {"updated_at", stamp(page, i)}, {"_version", 3}, {"_deleted", false}});
  }
  for (int i = 0; i < 150; ++i) {
    std::string batch = "nb" + std::to_string(page) + "-" + std::to_string(i);
    std::string product = "p" + std::to_string(random() % 40000);
    batches.push_back(Json{{"id", batch}, {"product_id", product}, {"batch_number", batch}, {"quantity", 9}, {"cost_price", 40},
                           {"is_active", 1}, {"store_id", kStore}, {"updated_at", stamp(page, i)}, {"_version", 1}, {"_deleted", 0}});
    movements.push_back(Json{{"id", "nm" + std::to_string(page) + "-" + std::to_string(i)}, {"stock_batch_id", batch},
                             {"product_id", product}, {"movement_type", "purchase"}, {"quantity", 9}, {"store_id", kStore},
                             {"updated_at", stamp(page, i)}, {"_version", 1}, {"_deleted", 0}});
  }
  bool more = page + 1 < kPages;
  return Json{{"changes", {{"products", products}, {"stock_batches", batches}, {"stock_movements", movements}}},
              {"server_timestamp", "2026-12-02T00:00:00.000Z"},
              {"has_more", {{"products", more}, {"stock_batches", more}, {"stock_movements", more}}}};
}

// The measured run: begin, every page, finish. Kept out of line so that an instruction count can
// be limited to it: valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*applyPages*'
// (the total divided by the pulled rows is the instructions per row, whatever the load).
// Each page is handed over as the shell hands over a parsed answer, not copied on the way.
[[gnu::noinline]] std::pair<int64_t, Json> applyPages(core::Core& core, std::vector<Json>& pages) {
  Json state = core.call("beginPull", Json::array({{{"id", "bench"}, {"storeId", kStore}}, Json::object()}))["result"]["state"];
  int64_t rows = 0;
  for (Json& page : pages) {
    Json args = Json::array();
    args.push_back(std::move(state));
    args.push_back(std::move(page));
    Json answer = core.call("applyPullPage", args);
    if (answer.contains("error")) {
      std::fprintf(stderr, "page failed: %s\n", answer.dump().c_str());
      return {rows, Json()};
    }
    state = std::move(answer["result"]["state"]);
    rows += 500;
  }
  return {rows, core.call("finishPull", Json::array({state}))};
}

}  // namespace

int main() {
  auto folder = benchsupport::freshFolder("tavimor-pull-bench-");
  {
    auto core = benchsupport::openCore(folder, kStore);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "tavimor.db").string().c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    std::string seed = seedSql();
    if (seed.empty() || sqlite3_exec(db, seed.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "seeding failed: %s\n", error ? error : "?");
      return 1;
    }
    sqlite3_close(db);

    std::mt19937 random(7);
    std::vector<Json> pages;
    for (int page = 0; page < kPages; ++page) pages.push_back(pageOf(page, random));

    auto started = Clock::now();
    std::clock_t cpuStarted = std::clock();
    auto [rows, finished] = applyPages(*core, pages);
    if (finished.is_null()) return 1;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // On a shared machine the wall time includes waiting for a core; the CPU time does not.
    double cpu = static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    std::printf("pull-apply native: %lld rows in %d pages of 500 into a store of 100,000 rows with 1,000 queued changes: "
                "%.3f s wall, %.0f rows/s; %.3f s CPU, %.0f rows/s per CPU second (target 10,000); %s rows written\n",
                static_cast<long long>(rows), kPages, seconds, rows / seconds, cpu, rows / cpu,
                finished["result"]["pulled"].dump().c_str());
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
