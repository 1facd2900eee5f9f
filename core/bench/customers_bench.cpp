// Customers on a long-used desktop database file:
//   getCustomers over 20,000 customers with 200,000 sales (and a return on every tenth sale),
//   read from the kept per-store totals; before timing, the answer is checked byte for byte
//   against the list summed from the sales (the path of a till bound to no store);
//   recordCustomerPayment settling one customer's 1,000 open credit sales (checked: every one is
//   settled by each payment), with its processor time and instructions per settled sale, with
//   the core's page cache emptied before each payment and with it kept.
#include "bench_support.h"
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"
#include "util/js_json.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <time.h>

namespace {

using core::Json;

constexpr const char* kStore = "store-bench";

std::filesystem::path freshFolder() { return benchsupport::freshFolder("tavimor-customers-bench-"); }

std::unique_ptr<core::Core> openCore(const std::filesystem::path& folder) {
  return benchsupport::openCore(folder, kStore, "bench-user");
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void run(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Rows written directly in one transaction, as a till's file holds them after years of use.
void seed(const std::filesystem::path& file, int customers, int salesPerCustomer, int openSalesOfFirst) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  run(db, "BEGIN");
  run(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(customers - 1) +
              ") INSERT INTO customers (id, first_name, last_name, phone, store_id, created_at) "
              "SELECT 'c' || i, 'Name' || (i * 7919 % " + std::to_string(customers) + "), 'Last', '0800' || i, '" + kStore +
              "', '2024-01-01T00:00:00.000Z' FROM n");
  run(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(customers * salesPerCustomer - 1) +
              ") INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, amount_paid, "
              "payment_method, payment_status, transaction_date, created_at, store_id) "
              "SELECT 's' || i, 'TXN-' || i, 'c' || (i % " + std::to_string(customers) +
              "), 1000, 1000, 1000, 'cash', 'completed', strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), "
              "strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), '" + kStore + "' FROM n");
  run(db, "INSERT INTO returns (id, sale_id, user_id, total_refunded, created_at, store_id) "
          "SELECT 'r' || id, id, 'bench-user', 100, created_at, store_id FROM sales WHERE rowid % 10 = 0");
  if (openSalesOfFirst > 0) {
    run(db, "INSERT INTO customers (id, first_name, outstanding_balance, store_id) VALUES ('debtor', 'Debtor', " +
                std::to_string(openSalesOfFirst * 100) + ", '" + kStore + "')");
    run(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(openSalesOfFirst - 1) +
                ") INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, amount_paid, "
                "payment_method, payment_status, created_at, store_id) "
                "SELECT 'open' || i, 'TXN-OPEN-' || i, 'debtor', 100, 100, 0, 'credit', 'pending', "
                "strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes'), '" + kStore + "' FROM n");
  }
  run(db, "COMMIT");
  run(db, "ANALYZE");
  sqlite3_close(db);
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The same call answered as values and then printed, as every home did before lists were
// written as text: its processor-time median, once, for comparison.
void printValuesPathOnce(core::Core& core, const std::string& request) {
  std::vector<double> cpu;
  for (int round = 0; round < 10; ++round) {
    double start = threadCpuMs();
    std::string written = core::toJsJson(core.callRequest(Json::parse(request)));
    cpu.push_back(threadCpuMs() - start);
    benchmark::DoNotOptimize(written);
  }
  std::sort(cpu.begin(), cpu.end());
  std::printf("getCustomers as values, then printed: cpu median %.1f ms (10 rounds)\n", cpu[cpu.size() / 2]);
}

void BM_GetCustomers(benchmark::State& state) {
  auto folder = freshFolder();
  {
    auto core = openCore(folder);
    seed(folder / "tavimor.db", 20000, 10, 0);
    std::string kept = core->call("getCustomers", Json::array()).dump();
    core->call("setActiveStoreId", Json::array({nullptr}));
    std::string summed = core->call("getCustomers", Json::array()).dump();
    core->call("setActiveStoreId", Json::array({kStore}));
    std::printf("getCustomers: %zu bytes, FNV-1a %016llx, %s the list summed from the sales\n", kept.size(),
                static_cast<unsigned long long>(fnv1a(kept)), kept == summed ? "identical to" : "DIFFERENT from");
    if (kept != summed) state.SkipWithError("the kept totals differ from the sales");
    // What every home calls: the request as text in, the answer as text out.
    const std::string request = R"({"op":"getCustomers","args":[]})";
    std::string text = core->answerRequestText(request).text();
    if (text != core::toJsJson(core->call("getCustomers", Json::array())))
      state.SkipWithError("the text answer differs from the answer printed from values");
    printValuesPathOnce(*core, request);
    for (auto _ : state) {
      core::Answer answer = core->answerRequestText(request);
      if (answer.failed()) state.SkipWithError(answer.text().c_str());
      std::string written = std::move(answer).text();
      benchmark::DoNotOptimize(written);
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GetCustomers)->Unit(benchmark::kMillisecond)->Iterations(10);

int count(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  int found = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  return found;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? T() : values[values.size() / 2];
}

constexpr int kOpenSales = 1000;

// Between payments the sales are opened again and the balance restored. Through another
// connection (argument 0), every payment starts with the core's page cache emptied, as after
// another program wrote the file; through the bridge's own connection (argument 1), it starts
// with the pages a till's connection keeps between calls.
void BM_RecordPaymentAcrossOpenSales(benchmark::State& state) {
  const bool ownConnection = state.range(0) == 1;
  auto folder = freshFolder();
  {
    std::shared_ptr<sqlbridge::SqlBridge> bridge;
    auto core = benchsupport::openCore(folder, kStore, "bench-user", &bridge);
    seed(folder / "tavimor.db", 2000, 10, kOpenSales);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "tavimor.db").string().c_str(), &db);
    auto reset = [&](const std::string& sql) {
      if (ownConnection) bridge->execute("sqlite:tavimor.db", sql, Json::array());
      else run(db, sql);
    };
    benchsupport::InstructionCounter counter;
    std::vector<long long> instructions;
    std::vector<double> cpu;
    int settled = 0;
    for (auto _ : state) {
      long long before = counter.read();
      double cpuBefore = threadCpuMs();
      Json answer = core->call("recordCustomerPayment", Json::array({"debtor", kOpenSales * 100, "cash", nullptr}));
      cpu.push_back(threadCpuMs() - cpuBefore);
      instructions.push_back(counter.read() - before);
      if (answer.contains("error")) state.SkipWithError(answer.dump().c_str());
      state.PauseTiming();
      settled = count(db, "SELECT count(*) FROM sales WHERE customer_id = 'debtor' AND payment_status = 'completed'");
      reset("UPDATE sales SET amount_paid = 0, payment_status = 'pending' WHERE customer_id = 'debtor'");
      reset("UPDATE customers SET outstanding_balance = 100000 WHERE id = 'debtor'");
      reset("DELETE FROM _sync_queue");
      state.ResumeTiming();
    }
    sqlite3_close(db);
    std::printf("recordCustomerPayment (%s): %d of %d open sales settled per payment; median processor time %.2f ms "
                "(budget 20 ms)",
                ownConnection ? "reset through the till's own connection, its page cache kept"
                              : "reset through another connection, the page cache emptied",
                settled, kOpenSales, median(cpu));
    if (counter.available())
      std::printf("; median %lld instructions per settled sale", median(instructions) / kOpenSales);
    std::printf("\n");
    if (settled != kOpenSales) state.SkipWithError("the payment did not settle every open sale");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordPaymentAcrossOpenSales)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
