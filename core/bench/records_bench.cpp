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
#include <string>

namespace {

using core::Json;

constexpr const char* kStore = "store-bench";
constexpr int kSales = 100'000;
constexpr int kSalesPerDay = 2'000;

void run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "seed failed: %s\n", error ? error : "?");
    std::abort();
  }
}

void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kSales - 1) + ") ";
  // Sale i is on day i / 2,000 from 1 March 2026, spread over its working hours.
  const std::string at = "strftime('%Y-%m-%dT%H:%M:%fZ', '2026-03-01 07:00:00', '+' || (i / " + std::to_string(kSalesPerDay) +
                         ") || ' days', '+' || ((i % " + std::to_string(kSalesPerDay) + ") * 21) || ' seconds')";
  run(db, "BEGIN");
  run(db, "INSERT INTO payment_accounts (id, name, account_type, store_id) VALUES ('acc-a', 'Card A', 'card', '" +
              std::string(kStore) + "'), ('acc-b', 'Bank B', 'transfer', '" + kStore + "')");
  run(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
          "INSERT INTO products (id, name, store_id) SELECT 'p' || i, 'Product ' || i, '" + std::string(kStore) + "' FROM n");
  run(db, n +
              "INSERT INTO sales (id, transaction_number, subtotal, tax_amount, total_amount, amount_paid, payment_method, "
              "payment_details, payment_status, user_id, transaction_date, created_at, store_id) "
              "SELECT 's' || i, 'TXN-' || i, 4000, 300, 4000, 4000, "
              "CASE i % 5 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' WHEN 2 THEN 'transfer' WHEN 3 THEN 'mixed' ELSE 'credit' END, "
              "CASE i % 5 WHEN 1 THEN '{\"accountId\":\"acc-a\"}' WHEN 2 THEN '{\"accountId\":\"acc-b\"}' "
              "WHEN 3 THEN '{\"splits\":[{\"method\":\"cash\",\"amount\":2500},{\"method\":\"card\",\"amount\":1500,\"accountId\":\"acc-a\"}]}' "
              "ELSE NULL END, 'completed', 'bench-user', " + at + ", " + at + ", '" + kStore + "' FROM n");
  for (int line = 0; line < 4; ++line)
    run(db, n + "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, list_price, cost_price, total_price, "
                    "created_at, store_id) SELECT 's' || i || '-' || " + std::to_string(line) + ", 's' || i, 'p' || ((i * 7 + " +
                    std::to_string(line) + ") % 1000), 1, 1000, 1000, 600, 1000, " + at + ", '" + kStore + "' FROM n");
  run(db, "INSERT INTO returns (id, sale_id, user_id, total_refunded, created_at, store_id) "
          "SELECT 'r' || id, id, 'bench-user', 1000, created_at, store_id FROM sales WHERE rowid % 20 = 0");
  run(db, "INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal, store_id) "
          "SELECT 'ri' || r.id, r.id, si.product_id, 1, 1000, 1000, r.store_id FROM returns r "
          "JOIN sale_items si ON si.id = r.sale_id || '-0'");
  run(db, "COMMIT");
  run(db, "ANALYZE");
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
