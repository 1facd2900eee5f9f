// Prints how long one sale line takes through the call surface (recordSaleItemStock, one
// transaction, a line drawn from 3 batches) on a desktop database file:
//   1. one product with 1,000 batches and 100,000 movements;
//   2. a store of 20,000 products (60,000 batches, 120,000 movements).
#include "bench_support.h"
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kStore = "store-bench";

// Fixes the store and user for both openings in run; the store must be the one seed writes into
// its rows.
std::unique_ptr<core::Core> openCore(const std::filesystem::path& folder) {
  return benchsupport::openCore(folder, kStore, "bench-user");
}

// Seeds products, batches of 2 units each (FEFO order = index order) and their movements
// directly, in one transaction, as a long-used till's file would hold them.
void seed(const std::filesystem::path& file, int products, int batchesPerProduct, int movementsPerBatch) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  // A single transaction for the whole seed; otherwise each of up to 120,000 movements would be
  // committed by itself.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *product, *batch, *movement;
  sqlite3_prepare_v2(db, "INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, 100, ?)", -1, &product, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                     "created_at, updated_at, store_id) VALUES (?, ?, ?, ?, 2, 50, '2026-01-01T00:00:00.000Z', "
                     "'2026-01-01T00:00:00.000Z', ?)",
                     -1, &batch, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
                     "movement_date, created_at, store_id) VALUES (?, ?, ?, ?, ?, 50, '2026-01-01T00:00:00.000Z', "
                     "'2026-01-01T00:00:00.000Z', ?)",
                     -1, &movement, nullptr);
  // SQLITE_TRANSIENT makes SQLite copy the text while binding. Many values passed here are
  // temporaries, such as the movement ids, and are gone before the statement is stepped.
  auto text = [](sqlite3_stmt* stmt, int at, const std::string& value) {
    sqlite3_bind_text(stmt, at, value.c_str(), -1, SQLITE_TRANSIENT);
  };
  for (int p = 0; p < products; ++p) {
    std::string pid = "p" + std::to_string(p);
    text(product, 1, pid);
    text(product, 2, "product " + std::to_string(p));
    text(product, 3, kStore);
    sqlite3_step(product);
    // A stepped statement must be reset before values can be bound to it again; the batch and
    // movement statements follow the same pattern.
    sqlite3_reset(product);
    for (int b = 0; b < batchesPerProduct; ++b) {
      std::string bid = pid + "-b" + std::to_string(b);
      char expiry[16];
      std::snprintf(expiry, sizeof expiry, "%04d-%02d-%02d", 2030 + b / 300, 1 + (b / 28) % 12, 1 + b % 28);
      text(batch, 1, bid);
      text(batch, 2, pid);
      text(batch, 3, "B" + std::to_string(b));
      text(batch, 4, expiry);
      text(batch, 5, kStore);
      sqlite3_step(batch);
      sqlite3_reset(batch);
      // In and out movements that leave 2 units: +1 × (n/2 + 1) and −1 × (n/2 − 1).
      for (int m = 0; m < movementsPerBatch; ++m) {
        // The movements must add up to the 2 units in the batch row. With 100 of them, m from 0 to
        // 50 gives 51 in and 49 out; with 2, both are in. The count has to be even: 3 would leave
        // only 1 unit.
        bool in = m <= movementsPerBatch / 2;
        text(movement, 1, bid + "-m" + std::to_string(m));
        text(movement, 2, bid);
        text(movement, 3, pid);
        text(movement, 4, in ? "purchase" : "sale");
        sqlite3_bind_int(movement, 5, in ? 1 : -1);
        text(movement, 6, kStore);
        sqlite3_step(movement);
        sqlite3_reset(movement);
      }
    }
  }
  // Statements are finalized before the close, since sqlite3_close refuses a connection that still
  // has open ones.
  sqlite3_finalize(product);
  sqlite3_finalize(batch);
  sqlite3_finalize(movement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Gathers table and index statistics once the rows are there, so the query planner works from
  // the seeded sizes.
  sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Sorts its own copy, then reads the figures by position: with 300 times the median is index 150,
// p95 index 285 and the maximum the last one. It needs at least one time.
void report(const char* label, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-58s n=%zu  mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms\n", label, ms.size(), sum / ms.size(),
              ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
}

// Times one recordSaleItemStock call and returns milliseconds. The line is built before the clock
// starts, and the answer is checked after it stops. An error ends the whole program, so a failed
// sale never enters the figures.
double timeSale(core::Core& core, const std::string& saleId, const std::string& productId) {
  // 5 units at 100 make the subtotal of 500. The quantity also decides how many of the 2-unit
  // batches a line draws from.
  Json line{{"saleId", saleId},  {"productId", productId}, {"quantity", 5},          {"unitPrice", 100},
            {"listPrice", 100},  {"costPrice", 50},        {"subtotal", 500},        {"cashierId", "bench-user"},
            {"correlationId", saleId}, {"recordShortfallAsOwed", false}};
  auto start = Clock::now();
  Json answer = core.call("recordSaleItemStock", Json::array({line}));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (answer.contains("error")) {
    std::fprintf(stderr, "recordSaleItemStock failed: %s\n", answer.dump().c_str());
    std::exit(1);
  }
  return ms;
}

// Batches drawn per sale line, read from the file.
double batchesPerLine(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  // The cast keeps the division from dropping the fraction. seed writes no sale lines, so both
  // counts come from the timed sales. With no sale lines the division gives NULL, which is read as
  // 0.
  sqlite3_prepare_v2(db, "SELECT CAST(count(*) AS REAL) / (SELECT count(*) FROM sale_items) FROM sale_item_batches", -1,
                     &stmt, nullptr);
  double value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_double(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Runs one scenario in a folder of its own: create the schema, seed, time the sales, report,
// delete. With sameProduct every sale hits p0; otherwise the sales go through the products in
// shuffled order.
void run(const char* label, int products, int batchesPerProduct, int movementsPerBatch, int sales, bool sameProduct) {
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-stock-bench-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  {
    // This core lives only within the block, so it is closed before seed writes to the file
    // directly.
    auto core = openCore(folder);
    core->call("getBatchDeficits", Json::array());  // the file exists and is migrated
  }
  auto seedStart = Clock::now();
  seed(folder / "tavimor.db", products, batchesPerProduct, movementsPerBatch);
  std::printf("%s: seeded %d products, %d batches, %d movements in %.1f s\n", label, products, products * batchesPerProduct,
              products * batchesPerProduct * movementsPerBatch,
              std::chrono::duration<double>(Clock::now() - seedStart).count());
  auto core = openCore(folder);
  // A fixed seed gives the same product order on every run with the same standard library.
  std::mt19937 engine(11);
  std::vector<int> order(products);
  for (int i = 0; i < products; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), engine);
  std::vector<double> ms;
  for (int i = 0; i < sales; ++i) {
    // The index wraps if there are more sales than products; with fewer, no product is sold twice.
    std::string product = "p" + std::to_string(sameProduct ? 0 : order[i % products]);
    ms.push_back(timeSale(*core, "sale-" + std::to_string(i), product));
  }
  // Closed before the file is read by a separate connection and the folder is removed.
  core.reset();
  report(label, ms);
  std::printf("  batches drawn per line: %.2f\n", batchesPerLine(folder / "tavimor.db"));
  std::filesystem::remove_all(folder);
}

}  // namespace

// Stock must cover the sales of each run. In the first, 1,000 batches of 2 hold 2,000 units and
// 300 sales of 5 take 1,500.
int main() {
  // 5 units from batches of 2 draws 3 batches every time (2 + 2 + 1, then 1 + 2 + 2).
  run("one product, 1,000 batches, 100,000 movements", 1, 1000, 100, 300, true);
  // Here each product holds 6 units and a sale takes 5, so a product can serve one sale only. 300
  // sales over 20,000 shuffled products keep to that.
  run("store of 20,000 products, 3 batches and 6 movements each", 20000, 3, 2, 300, false);
  return 0;
}
