// Prints, on a desktop database file through the call surface:
//   1. receiving a 100-line order (10 lines with owed sales to settle), median of 5 orders;
//   2. getActiveProductsForPO over 20,000 products (60,000 batches);
//   3. getPurchaseOrders over 5,000 orders and 200,000 movements.
// procurement_wasm_bench.mjs times the same receipt in the WebAssembly core, for the ratio.
#include "bench_support.h"
#include "core.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kStore = "store-bench";

// Ends the process on the first failing statement, so no figures are printed for a half-filled
// database. SQLite allocates the message, hence sqlite3_free.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "seed failed: %s\n", error ? error : "?");
    sqlite3_free(error);
    std::exit(1);
  }
}

// A long-used till's file: products with three batches each (one a stock adjustment), and
// past orders whose receipts left 40 movements each.
void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  std::string store = std::string("'") + kStore + "'";
  // One transaction around all the inserts spares a commit per statement. Products go in before
  // the batches and movements that name them, and orders before their movements.
  exec(db, "BEGIN");
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
           "INSERT INTO products (id, name, selling_price, units_per_bulk, store_id) "
           "SELECT 'p' || i, 'product ' || i, 100, 12, " + store + " FROM n");
  // Integer division gives each product three consecutive batches, and the third is the
  // adjustment. For example i = 5 becomes batch b5 of product p1, numbered ADJ-5, with cost 10 and
  // created in 2026-06. The last, b59999, belongs to p19999.
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999) "
           "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
           "created_at, store_id) SELECT 'b' || i, 'p' || (i / 3), CASE i % 3 WHEN 2 THEN 'ADJ-' || i ELSE 'B' || i END, "
           "'2027-01-01', 10, 5 + i % 7, 1, printf('2026-%02d-01T00:00:00.000Z', 1 + i % 12), " + store + " FROM n");
  // The day stays within 1 to 28, so it is valid in every month: i = 30 gives 2026-07-03.
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
           "INSERT INTO purchase_orders (id, status, type, total_amount, created_at, ordered_by, store_id) "
           "SELECT 'po' || i, 'received', 'standard', 100, printf('2026-%02d-%02dT00:00:00.000Z', 1 + i % 12, 1 + i % 28), "
           "'bench-user', " + store + " FROM n");
  // The product is derived from the batch index with the same division by three as above, so a
  // movement's batch and product agree. For example m60005 points to b5, p1 and po1500. The last
  // one, m199999, falls to po4999, which fills all 5,000 orders with 40 movements each.
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999) "
           "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, reference_id, "
           "reference_type, movement_date, created_at, store_id) SELECT 'm' || i, 'b' || (i % 60000), 'p' || ((i % 60000) / 3), "
           "'purchase', 1, 5, 'po' || (i / 40), 'purchase_order', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', " +
               store + " FROM n");
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// Wall time, and the process's processor time beside it: on a busy machine the wall figure
// also counts waiting for a core.
struct Timer {
  // Both clocks start when the object is constructed, so a Timer has to be declared directly
  // before the call it measures.
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
  double wallMillis() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
  double cpuMillis() const { return 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// Takes a copy, so sorting leaves the caller's samples in order. It needs at least one value; with
// five it returns the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Called before an answer's "result" is used in setup, and after the timer has been read for a
// measured call, so the check adds nothing to the figures.
void expectOk(const Json& answer, const char* what) {
  if (answer.contains("error")) {
    std::fprintf(stderr, "%s failed: %s\n", what, answer.dump().c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  auto folder = benchsupport::freshFolder("tavimor-procurement-bench-");
  {
    // The first open creates the tables the seed inserts into. That core is destroyed before the
    // seed writes through its own connection, and a new one is opened on the filled file for the
    // measurements.
    auto core = benchsupport::openCore(folder, kStore, "bench-user");
    core.reset();
    seed(folder / "tavimor.db");
    core = benchsupport::openCore(folder, kStore, "bench-user");

    std::vector<double> receipts, receiptsCpu;
    int sale = 0;
    for (int round = 0; round < 5; ++round) {
      Json lines = Json::array();
      for (int i = 0; i < 100; ++i) {
        // Steps of 7 reach at most 693 within a round, below the 1,000 between rounds, so no
        // product is ordered twice. The highest is p4693 (round 4, i = 99), well inside the 20,000
        // seeded.
        std::string product = "p" + std::to_string(round * 1000 + i * 7);
        if (i < 10) {
          // A product sold before any stock arrived: its owed units wait for this delivery.
          product = "owed-" + std::to_string(round) + "-" + std::to_string(i);
          expectOk(core->call("insert", Json::array({"products", {{"id", product}, {"name", product},
                                                                  {"selling_price", 100}, {"units_per_bulk", 12}}})),
                   "product");
          // The only batch holds nothing, so the sale of 5 below finds no stock to draw on and is
          // recorded as owed.
          expectOk(core->call("insert", Json::array({"stock_batches", {{"id", "empty-" + product}, {"product_id", product},
                                                                       {"quantity", 0}}})),
                   "batch");
          // Braced initializers are evaluated left to right, so saleId increments the counter
          // before correlationId reads it: the first sale gets sale-1 and c1. The counter runs on
          // across rounds, which keeps the ids unique.
          expectOk(core->call("recordSaleItemStock",
                              Json::array({{{"saleId", "sale-" + std::to_string(++sale)}, {"productId", product},
                                            {"quantity", 5}, {"unitPrice", 100}, {"listPrice", 100}, {"costPrice", 40},
                                            {"subtotal", 500}, {"cashierId", "bench-user"},
                                            {"correlationId", "c" + std::to_string(sale)}, {"recordShortfallAsOwed", true}}})),
                   "owed sale");
        }
        lines.push_back(Json{{"product_id", product}, {"bulk_quantity", 2}, {"unit_cost", 120}, {"units_per_bulk", 12}});
      }
      // Creating the order, like the setup of its products and owed sales, stays outside the
      // timer; only the receipt is measured.
      Json created = core->call("createPurchaseOrder", Json::array({nullptr, "bench", lines}));
      expectOk(created, "order");
      Timer timer;
      Json received = core->call("receivePurchaseOrder", Json::array({created["result"]}));
      receipts.push_back(timer.wallMillis());
      receiptsCpu.push_back(timer.cpuMillis());
      expectOk(received, "receipt");
    }
    std::printf("receivePurchaseOrder, 100 lines (10 settling owed sales): median %.1f ms wall, %.1f ms processor, of 5 "
                "(target <= 100 ms)\n",
                median(receipts), median(receiptsCpu));

    std::vector<double> products, orders, productsCpu, ordersCpu;
    std::size_t productCount = 0, orderCount = 0;
    for (int i = 0; i < 5; ++i) {
      Timer timer;
      Json answer = core->call("getActiveProductsForPO", Json::array());
      products.push_back(timer.wallMillis());
      productsCpu.push_back(timer.cpuMillis());
      productCount = answer["result"].size();
      // A separate timer keeps the products call and the counting of its rows out of the orders
      // figure.
      Timer second;
      answer = core->call("getPurchaseOrders", Json::array());
      orders.push_back(second.wallMillis());
      ordersCpu.push_back(second.cpuMillis());
      // Here the rows sit under "data" inside the result, while the products call returns them as
      // the result itself.
      orderCount = answer["result"]["data"].size();
    }
    std::printf("getActiveProductsForPO, %zu products: median %.1f ms wall, %.1f ms processor, of 5\n", productCount,
                median(products), median(productsCpu));
    std::printf("getPurchaseOrders, %zu orders over 200,000 movements: median %.1f ms wall, %.1f ms processor, of 5\n",
                orderCount, median(orders), median(ordersCpu));
  }
  // The inner block has ended by now, so the core is destroyed before its database folder is
  // deleted.
  std::filesystem::remove_all(folder);
  return 0;
}
