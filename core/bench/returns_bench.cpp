// Figures for the returns and held sales: processReturn of a 20-line sale (two batches per
// line, a customer on credit with points) among 100,000 stored sales, and recallHeldTransaction
// of a 50-line held sale over 100,000 products. Prints the median and p95 of each. For
// instruction counts, run it under `valgrind --tool=callgrind --instr-atstart=no`.
#include "bench_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// Under callgrind, instructions are counted from the end of the seeding only.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define START_COUNTING_INSTRUCTIONS() CALLGRIND_START_INSTRUMENTATION
#else
// Expands to an expression that does nothing, so the call in main still compiles as a statement
// where the valgrind header is not installed.
#define START_COUNTING_INSTRUCTIONS() ((void)0)
#endif

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

// Must stay above the highest product a cart names: the held carts reach p51499, from 50000 + 29 ×
// 50 + 49.
constexpr int kProducts = 100000;
constexpr int kSales = 100000;
constexpr int kReturnLines = 20;
constexpr int kHeldLines = 50;
// Also sets how many products are used: 30 rounds of 20 lines sell p0 to p599.
constexpr int kRounds = 30;
constexpr const char* kStore = "bench-store";

using benchsupport::check;
using benchsupport::exec;
using benchsupport::Statement;

// 100,000 products of two batches each, and 100,000 one-line sales with their batch rows.
void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  // One transaction around all the inserts spares SQLite a commit for each row.
  exec(db, "BEGIN");
  benchsupport::seedOpeningStore(db, kProducts, 1000);
  Statement sale(db, "INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, store_id, "
                     "transaction_date, created_at) VALUES (?, ?, NULL, 100, 100, 'bench-store', ?, ?)");
  Statement item(db, "INSERT INTO sale_items (id, sale_id, product_id, stock_batch_id, quantity, unit_price, list_price, "
                     "cost_price, total_price, store_id, created_at) VALUES (?, ?, ?, ?, 1, 100, 100, 40, 100, 'bench-store', ?)");
  Statement link(db, "INSERT INTO sale_item_batches (id, sale_item_id, stock_batch_id, quantity, store_id, created_at) "
                     "VALUES (?, ?, ?, 1, 'bench-store', ?)");
  for (int i = 0; i < kSales; ++i) {
    std::string id = benchsupport::seededSaleId(i);
    std::string at = benchsupport::seededSaleDate(i);
    // 7 shares no factor with 100,000, so the sales spread over the products and each is sold
    // exactly once. Sale 14,286 gives 100,002, which wraps to p2.
    std::string product = "p" + std::to_string((i * 7) % kProducts);
    sale.run(id, "TXN-S" + std::to_string(i), at, at);
    item.run("si-" + std::to_string(i), id, product, product + "-b1", at);
    // The sale line and its batch row name the same batch and the same quantity of 1, so the two
    // records agree.
    link.run("sib-" + std::to_string(i), "si-" + std::to_string(i), product + "-b1", at);
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// Builds lines for consecutive products starting at first, so no product repeats within a cart.
// Each line is 2 units at 100, hence the subtotal of 200; change the three together.
Json cartFrom(int first, int lines) {
  Json cart = Json::array();
  for (int i = 0; i < lines; ++i) {
    std::string id = "p" + std::to_string(first + i);
    cart.push_back(Json{{"id", id}, {"name", "Product " + std::to_string(first + i)}, {"unit_price", 100},
                        {"original_unit_price", 100}, {"cost_price", 40}, {"quantity", 2}, {"subtotal", 200}});
  }
  return cart;
}

// Takes its own copy to sort, so the caller's run order is kept. The index is share × count
// rounded down: for 30 values the median is index 15 and p95 is index 28 (from 28.5). The min
// keeps a share of 1 on the last value. The list must not be empty.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void report(const char* what, const std::vector<double>& millis) {
  std::printf("%-48s median %7.2f ms   p95 %7.2f ms   (%zu runs)\n", what, percentile(millis, 0.5),
              percentile(millis, 0.95), millis.size());
}

// Turns an error answer into an exception, so a failed call stops the program before its time
// reaches a report.
Json must(const Json& answer) {
  if (answer.contains("error")) throw std::runtime_error(answer.dump());
  return answer["result"];
}

}  // namespace

int main() {
  auto folder = benchsupport::freshFolder("tavimor-returns-bench-");
  {
    // The returned core is not kept, so it is destroyed at the end of this statement, before seed
    // opens the same file with its own connection.
    benchsupport::openCore(folder, kStore);  // the schema, before the rows
  }
  auto start = Clock::now();
  seed(folder / "tavimor.db");
  std::printf("seeded %d products and %d sales in %.1f s\n", kProducts, kSales,
              std::chrono::duration<double>(Clock::now() - start).count());
  // Counting then runs to the end, so it also takes in the untimed payments, detail lookups and
  // holds below, not just the three reported calls.
  START_COUNTING_INSTRUCTIONS();
  auto core = benchsupport::openCore(folder, kStore, std::string("u1"));

  std::vector<std::string> sales;
  for (int round = 0; round < kRounds; ++round) {
    // Each round takes the next 20 products (p0 to p19, then p20 to p39), so no two of these sales
    // draw on the same product's stock. All are made before the first return is timed.
    Json request{{"cart", cartFrom(round * kReturnLines, kReturnLines)},
                 {"customerId", "c1"},
                 {"paymentMethod", "credit"},
                 {"total", 4300}};
    sales.push_back(must(core->call("handlePayment", Json::array({request})))["saleId"]);
  }
  std::vector<double> previews, returns;
  for (const std::string& sale : sales) {
    Json items = Json::array();
    // The return request needs the ids of the stored sale lines, which are read back here, outside
    // the timed part.
    Json details = must(core->call("getTransactionDetails", Json::array({sale})));
    for (const Json& line : details["items"])
      items.push_back(Json{{"saleItemId", line["id"]}, {"returnQuantity", 2}, {"discardQuantity", 1}});
    Json args = Json::array({sale, Json{{"items", items}, {"services", Json::array()}, {"reason", "bench"}}});
    auto t0 = Clock::now();
    // The preview has to come first: it then sees the sale before anything is returned. Both calls
    // get the same arguments, and t1 ends one measurement and starts the other.
    must(core->call("previewReturn", args));
    auto t1 = Clock::now();
    must(core->call("processReturn", args));
    auto t2 = Clock::now();
    previews.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    returns.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  report("previewReturn, 20 lines among 100,000 sales", previews);
  report("processReturn, 20 lines among 100,000 sales", returns);

  std::vector<double> recalls;
  for (int round = 0; round < kRounds; ++round) {
    // Starting at 50000 keeps these carts clear of the products sold and returned above.
    Json cart = cartFrom(50000 + round * kHeldLines, kHeldLines);
    Json held = must(core->call("holdTransaction", Json::array({Json{{"cart", cart}, {"discount", 0}, {"discountType", "fixed"}}})));
    auto t0 = Clock::now();
    Json recalled = must(core->call("recallHeldTransaction", Json::array({held["id"]})));
    recalls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Checked after the time is taken: a recall that lost lines would have had less work, and its
    // figure would mislead.
    if (recalled["lines"].size() != static_cast<std::size_t>(kHeldLines)) throw std::runtime_error("lines were dropped");
  }
  report("recallHeldTransaction, 50 lines over 100,000 products", recalls);
  // The core goes first, so that the database is no longer in use when its folder is deleted.
  core.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
