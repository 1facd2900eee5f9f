// Sales records on a long-used desktop database file: 100,000 sales with 400,000 lines over
// 50 days of 2,000 sales (every payment method, split payments with accounts, a return on
// every twentieth sale), then
//   getRecentSales for one day (its newest 500 rows);
//   getDailyCloseSummary for one day, profit included.
#include "bench_support.h"
#include "core.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using core::Json;

constexpr const char* kStore = "store-bench";

// The seed shared with the worker benchmark (client/scripts/records-bench.mjs).
void seed(const std::filesystem::path& file) {
  std::ifstream source(RECORDS_BENCH_SEED);
  std::stringstream text;
  text << source.rdbuf();
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  char* error = nullptr;
  if (sqlite3_exec(db, text.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "seed failed: %s\n", error ? error : "?");
    std::abort();
  }
  sqlite3_close(db);
}

class RecordsFixture {
 public:
  RecordsFixture() : folder_(benchsupport::freshFolder("tavimor-records-bench-")) {
    setenv("TZ", "UTC", 1);
    tzset();
    core_ = benchsupport::openCore(folder_, kStore, "bench-user");
    seed(folder_ / "tavimor.db");
  }
  ~RecordsFixture() {
    core_.reset();
    std::filesystem::remove_all(folder_);
  }
  core::Core& core() { return *core_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<core::Core> core_;
};

RecordsFixture& fixture() {
  static RecordsFixture shared;
  return shared;
}

// A day in the middle of the 50.
constexpr const char* kDay = "2026-03-25";

void BM_GetRecentSalesOfADay(benchmark::State& state) {
  auto& core = fixture().core();
  for (auto _ : state) {
    Json answer = core.call("getRecentSales", Json::array({nullptr, {{"from", kDay}, {"to", kDay}}}));
    if (answer.contains("error") || answer["result"].size() != 500) state.SkipWithError(answer.dump().substr(0, 300).c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GetRecentSalesOfADay)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GetDailyCloseSummary(benchmark::State& state) {
  auto& core = fixture().core();
  for (auto _ : state) {
    Json answer = core.call("getDailyCloseSummary", Json::array({kDay, true}));
    if (answer.contains("error")) state.SkipWithError(answer.dump().substr(0, 300).c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GetDailyCloseSummary)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
