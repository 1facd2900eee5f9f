// A 20-line credit sale with loyalty (2 batches drawn per line) through handlePayment, against
// the same rows written by prepared statements in one transaction on a plain connection,
// sync-queue and audit rows included, over 20,000 products and 50,000 stored sales.
// Google Benchmark times both; the medians and their ratio are printed at the end.
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 20000;
constexpr int kSales = 50000;
constexpr int kLines = 20;
constexpr int kDefaultRounds = 60;  // each round takes 20 fresh products
constexpr const char* kStore = "bench-store";

using benchsupport::check;
using benchsupport::exec;
using benchsupport::Statement;

void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  exec(db, "BEGIN");
  benchsupport::seedOpeningStore(db, kProducts, 100);
  exec(db, "INSERT INTO loyalty_tiers (id, store_id, name, min_spend, points_multiplier) VALUES "
           "('t1', 'bench-store', 'Bronze', 0, 1), ('t2', 'bench-store', 'Silver', 100000, 1.5)");
  Statement sale(db, "INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, store_id, "
                     "transaction_date, created_at) VALUES (?, ?, ?, 1000, 1000, 'bench-store', ?, ?)");
  for (int i = 0; i < kSales; ++i) {
    std::string at = benchsupport::seededSaleDate(i);
    sale.run(benchsupport::seededSaleId(i), "TXN-S" + std::to_string(i), i % 100 == 0 ? "c1" : "c-other", at, at);
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

Json cartFrom(int first) {
  Json cart = Json::array();
  for (int i = 0; i < kLines; ++i) {
    std::string id = "p" + std::to_string(first + i);
    cart.push_back(Json{{"id", id}, {"name", "Product " + std::to_string(first + i)}, {"unit_price", 100},
                        {"original_unit_price", 100}, {"cost_price", 40}, {"quantity", 2}, {"subtotal", 200}});
  }
  return cart;
}

// What handlePayment writes for the same sale, row for row, by prepared statements.
struct Baseline {
  sqlite3* db;
  Statement sale, item, itemBatch, movement, batch, customer, ledger, queue, audit;
  explicit Baseline(sqlite3* handle)
      : db(handle),
        sale(db, "INSERT INTO sales (id, transaction_number, customer_id, user_id, subtotal, discount_total, tax_amount, "
                 "total_amount, amount_paid, payment_method, payment_status, payment_details, transaction_date, notes, "
                 "points_earned, store_id, created_at, updated_at) VALUES (?, ?, 'c1', 'u1', ?, 0, ?, ?, 0, 'credit', "
                 "'pending', '{\"splits\":[],\"accountId\":null}', ?, 'POS Sale', ?, 'bench-store', ?, ?)"),
        item(db, "INSERT INTO sale_items (id, sale_id, product_id, stock_batch_id, quantity, unit_price, list_price, "
                 "cost_price, total_price, store_id, created_at, updated_at) VALUES (?, ?, ?, ?, 2, 100, 100, 40, 200, "
                 "'bench-store', ?, ?)"),
        itemBatch(db, "INSERT INTO sale_item_batches (id, sale_item_id, stock_batch_id, quantity, store_id, created_at, "
                      "updated_at) VALUES (?, ?, ?, 1, 'bench-store', ?, ?)"),
        movement(db, "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
                     "total_cost, reference_id, reference_type, reason, performed_by, movement_date, store_id, created_at, "
                     "updated_at) VALUES (?, ?, ?, 'sale', -1, 40, 40, ?, 'sale', 'Customer sale', 'u1', ?, 'bench-store', ?, ?)"),
        batch(db, "UPDATE stock_batches SET quantity = quantity - 1, updated_at = ? WHERE id = ?"),
        customer(db, "UPDATE customers SET outstanding_balance = outstanding_balance + ?, loyalty_points = loyalty_points + ?, "
                     "updated_at = ? WHERE id = 'c1'"),
        ledger(db, "INSERT INTO loyalty_transactions (id, customer_id, points, type, transaction_id, store_id, created_at, "
                   "updated_at) VALUES (?, 'c1', ?, 'earned', ?, 'bench-store', ?, ?)"),
        queue(db, "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) VALUES (?, ?, ?, ?, ?)"),
        audit(db, "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
                  "created_at, updated_at) VALUES (?, 'u1', 'bench-store', ?, ?, ?, ?, ?, ?, ?)") {}

  int counter = 0;
  std::string id(const char* kind) { return std::string(kind) + "-" + std::to_string(++counter) + "-baseline"; }

  // A row's queue entry, its audit row and the audit row's queue entry, as the generic writes add.
  void follow(const char* table, const std::string& record, const char* operation, const std::string& now,
              const std::string& saleId) {
    queue.run(table, record, operation, std::string("{\"id\":\"") + record + "\"}", now);
    std::string auditId = id("audit");
    audit.run(auditId, std::string(operation), table, record, "{}", saleId, now, now);
    queue.run("audit_logs", auditId, "INSERT", "{\"id\":\"" + auditId + "\"}", now);
  }

  void write(int first, const std::string& now) {
    exec(db, "BEGIN IMMEDIATE");
    std::string saleId = id("sale");
    sale.run(saleId, "TXN-" + saleId, 4000.0, 300.0, 4300.0, now, 43.0, now, now);
    follow("sales", saleId, "INSERT", now, saleId);
    for (int i = 0; i < kLines; ++i) {
      std::string product = "p" + std::to_string(first + i);
      std::string itemId = id("item");
      item.run(itemId, saleId, product, product + "-b0", now, now);
      follow("sale_items", itemId, "INSERT", now, saleId);
      for (int b = 0; b < 2; ++b) {
        std::string batchId = product + "-b" + std::to_string(b);
        std::string link = id("link");
        itemBatch.run(link, itemId, batchId, now, now);
        follow("sale_item_batches", link, "INSERT", now, saleId);
        std::string move = id("move");
        movement.run(move, batchId, product, saleId, now, now, now);
        follow("stock_movements", move, "INSERT", now, saleId);
        batch.run(now, batchId);
        follow("stock_batches", batchId, "UPDATE", now, saleId);
      }
    }
    customer.run(4300.0, 43.0, now);
    follow("customers", "c1", "UPDATE", now, saleId);
    std::string entry = id("points");
    ledger.run(entry, 43.0, saleId, now, now);
    follow("loyalty_transactions", entry, "INSERT", now, saleId);
    exec(db, "COMMIT");
  }
};

// CHECKOUT_BENCH_ROUNDS lowers the round count, for a run under a profiler.
int rounds() {
  const char* given = std::getenv("CHECKOUT_BENCH_ROUNDS");
  int count = given ? std::atoi(given) : kDefaultRounds;
  return std::clamp(count, 1, kDefaultRounds);
}

// This thread's processor time: on a loaded machine the wall clock also counts other work.
double cpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A round's wall and processor time.
struct Timing {
  std::vector<double> wall, cpu;
  template <class Body>
  void measure(Body&& body) {
    double cpuStart = cpuMillis();
    auto start = Clock::now();
    body();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(cpuMillis() - cpuStart);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Shared by the two benchmarks: one seeded file, the core over it and a plain connection.
std::unique_ptr<core::Core> tillCore;
sqlite3* plain = nullptr;
int nextProduct = 0;
Timing viaCore, viaStatements;

void BM_HandlePayment(benchmark::State& state) {
  for (auto _ : state) {
    Json request{{"cart", cartFrom(nextProduct)}, {"customerId", "c1"}, {"paymentMethod", "credit"}, {"total", 4300}};
    nextProduct += kLines;
    Json answer;
    viaCore.measure([&] { answer = tillCore->call("handlePayment", Json::array({request})); });
    if (answer.contains("error")) state.SkipWithError(answer["error"].get<std::string>().c_str());
  }
}
BENCHMARK(BM_HandlePayment)->Iterations(rounds())->Unit(benchmark::kMillisecond);

void BM_PreparedStatements(benchmark::State& state) {
  Baseline writer(plain);
  for (auto _ : state) {
    viaStatements.measure([&] { writer.write(nextProduct, "2026-12-16T10:00:00.000Z"); });
    nextProduct += kLines;
  }
}
BENCHMARK(BM_PreparedStatements)->Iterations(rounds())->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto folder = benchsupport::freshFolder("tavimor-checkout-bench-");
  benchsupport::openCore(folder, kStore, "u1");  // creates the schema
  seed(folder / "tavimor.db");
  tillCore = benchsupport::openCore(folder, kStore, "u1");
  sqlite3_open((folder / "tavimor.db").string().c_str(), &plain);
  exec(plain, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  tillCore.reset();
  sqlite3_close(plain);
  std::filesystem::remove_all(folder);
  if (viaCore.wall.empty() || viaStatements.wall.empty()) return 1;
  double a = median(viaCore.wall), b = median(viaStatements.wall);
  double ca = median(viaCore.cpu), cb = median(viaStatements.cpu);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("20-line credit sale with loyalty, 2 batches per line, %d products, %d stored sales, %zu rounds\n", kProducts,
              kSales, viaCore.wall.size());
  std::printf("handlePayment median: %.3f ms; prepared statements median: %.3f ms\n", a, b);
  std::printf("median ratio: %.2fx (goal at most 2x)\n", a / b);
  std::printf("processor time medians: %.3f ms vs %.3f ms, ratio %.2fx\n", ca, cb, ca / cb);
  std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
