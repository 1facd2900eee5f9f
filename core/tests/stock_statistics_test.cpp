// The stock statistics row over a real database file: which products and batches each figure
// counts, as a table of small stores.
#include "stock_fixture.h"

#include <functional>
#include <vector>

namespace {

using core::Json;
using stocktest::kStore;

// Seeds small stores row by row and checks the figures that getStockBatchStats returns for them.
// The helpers write products and batches straight into the tables, so a test can set stock,
// expiry, cost, store and flags freely. Most expectations sit in a table of cases, which one test
// runs in turn on a fresh database; two further tests cover a missing active store and the limits
// of the window argument. The helpers are public because the seeding functions in the table call
// them from outside the class.
class StockStatistics : public stocktest::StockTest {
 public:
  using StockTest::exec;
  // A product of the store with its reorder level (products default to 10).
  void stocked(const std::string& id, int reorderLevel, int active = 1, const char* store = kStore,
               const Json& category = nullptr) {
    exec("INSERT INTO products (id, name, selling_price, reorder_level, is_active, category_id, store_id) "
         "VALUES (?, ?, 100, ?, ?, ?, ?)",
         Json::array({id, id, reorderLevel, active, category, store}));
  }
  void lot(const std::string& id, const std::string& product, double quantity, const Json& expiry, int active = 1,
           double cost = 50, const char* store = kStore, int deleted = 0) {
    exec("INSERT INTO stock_batches (id, product_id, expiry_date, quantity, cost_price, is_active, _deleted, store_id) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, product, expiry, quantity, cost, active, deleted, store}));
  }
  Json stats(const Json& args = Json::array()) { return ok("getStockBatchStats", args); }
};

struct Case {
  const char* name;
  std::function<void(StockStatistics&)> seed;
  Json args;      // the call's arguments
  // Fields left out are not checked, so a case may seed rows that also move other figures.
  Json expected;  // the fields this case is about
};

// Today is 2026-12-16 (the fixture's clock).
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"an empty store counts nothing", [](StockStatistics&) {}, Json::array(),
       {{"total_products", 0}, {"active_products", 0}, {"low_stock_count", 0}, {"critical_stock_count", 0},
        {"expiring_soon_count", 0}, {"expired_count", 0}, {"missing_expiry_count", 0},
        {"total_stock_batch_value", 0}, {"active_categories", 0}}},
      {"a reorder level of 0 is never low or critical",
       [](StockStatistics& s) {
         // One product without stock and one with 2 units: neither may be flagged when the level
         // is 0.
         s.stocked("p0", 0);
         s.stocked("p1", 0);
         s.lot("b1", "p1", 2, nullptr);
       },
       Json::array(), {{"low_stock_count", 0}, {"critical_stock_count", 0}, {"total_products", 2}}},
      {"low is above 0 and at or below the reorder level",
       [](StockStatistics& s) {
         s.stocked("at", 5);
         s.lot("b-at", "at", 5, nullptr);
         s.stocked("above", 5);
         s.lot("b-above", "above", 6, nullptr);
         // No batch at all means 0 on hand, which makes this the critical product; 5 at level 5 is
         // the low one, and 6 is neither.
         s.stocked("empty", 5);
       },
       Json::array(), {{"low_stock_count", 1}, {"critical_stock_count", 1}}},
      {"stock only in an expired batch is critical, yet valued and counted expired",
       [](StockStatistics& s) {
         // The 4 units are past their date, so none count as on hand and the product is critical
         // rather than low. They still add 4 x 10 = 40 to the value.
         s.stocked("p", 5);
         s.lot("old", "p", 4, "2026-12-01", 1, 10);
       },
       Json::array(),
       {{"critical_stock_count", 1}, {"low_stock_count", 0}, {"expired_count", 1}, {"total_stock_batch_value", 40}}},
      {"a batch expiring today is expired, tomorrow is expiring soon",
       [](StockStatistics& s) {
         s.stocked("p", 0);
         s.lot("today", "p", 1, "2026-12-16");
         s.lot("tomorrow", "p", 1, "2026-12-17");
         // A full timestamp late today must count by its date, as expired. Compared as plain text
         // it would sort after "2026-12-16".
         s.lot("instant", "p", 1, "2026-12-16T23:59:59.000Z");
       },
       Json::array(), {{"expired_count", 2}, {"expiring_soon_count", 1}}},
      {"the window ends on today + days inclusive",
       [](StockStatistics& s) {
         s.stocked("p", 0);
         // The call passes no days, so this pair also fixes the default window at 90.
         s.lot("last", "p", 1, "2027-03-16");   // today + 90
         s.lot("after", "p", 1, "2027-03-17");  // today + 91
       },
       Json::array(), {{"expiring_soon_count", 1}}},
      {"the days argument sets the window",
       [](StockStatistics& s) {
         s.stocked("p", 0);
         // Today + 7, the last day inside the window; the other batch lies 25 days ahead.
         s.lot("week", "p", 1, "2026-12-23");
         s.lot("month", "p", 1, "2027-01-10");
       },
       Json::array({7}), {{"expiring_soon_count", 1}}},
      {"expiry counts take any quantity, active or not; missing expiry needs stock",
       [](StockStatistics& s) {
         s.stocked("p", 0);
         // Holds 0 units and still counts as expiring soon, while undated-empty, also at 0, is
         // left out of the missing expiry count.
         s.lot("soon-empty", "p", 0, "2027-01-01");
         s.lot("expired-inactive", "p", 3, "2026-01-01", 0);
         s.lot("undated", "p", 2, nullptr, 0);
         s.lot("blank", "p", 1, "");
         s.lot("undated-empty", "p", 0, nullptr);
       },
       Json::array(), {{"expiring_soon_count", 1}, {"expired_count", 1}, {"missing_expiry_count", 2}}},
      {"inactive batches are valued but not on hand",
       [](StockStatistics& s) {
         s.stocked("p", 5);
         // The value takes both batches: 3 x 2 for the inactive one plus 2 x 1 for the active one
         // gives 8.
         s.lot("off", "p", 3, nullptr, 0, 2);
         s.lot("on", "p", 2, nullptr, 1, 1);
       },
       Json::array(), {{"low_stock_count", 1}, {"total_stock_batch_value", 8}}},
      {"another store's batches and products, and deleted rows, do not count",
       [](StockStatistics& s) {
         s.stocked("p", 5);
         // This batch and the deleted one hold 50 units each for p, yet p must come out critical:
         // neither may count as its stock.
         s.lot("foreign-batch", "p", 50, "2026-12-01", 1, 1, "store-other");
         s.lot("deleted-batch", "p", 50, "2026-12-01", 1, 1, kStore, 1);
         s.stocked("foreign", 5, 1, "store-other");
         s.lot("foreign-lot", "foreign", 1, "2026-12-01", 1, 1, "store-other");
         s.stocked("gone", 5);
         s.exec("UPDATE products SET _deleted = 1 WHERE id = 'gone'");
         // The batch itself is live and in the active store; only its product is deleted. That
         // alone must keep it out of the expired count and the value.
         s.lot("gone-lot", "gone", 1, "2026-12-01");
       },
       Json::array(),
       {{"total_products", 1}, {"critical_stock_count", 1}, {"expired_count", 0}, {"total_stock_batch_value", 0}}},
      {"inactive products count in the total only; categories are distinct",
       [](StockStatistics& s) {
         s.stocked("a", 5, 1, kStore, "cat-1");
         s.lot("b-a", "a", 20, nullptr);
         // Inactive and without stock, yet not critical. It shares cat-1 with a, and d has no
         // category, so two distinct categories remain.
         s.stocked("b", 5, 0, kStore, "cat-1");
         s.stocked("c", 5, 1, kStore, "cat-2");
         s.lot("b-c", "c", 20, nullptr);
         s.stocked("d", 5, 1, kStore);
         s.lot("b-d", "d", 20, nullptr);
       },
       Json::array(),
       {{"total_products", 4}, {"active_products", 3}, {"active_categories", 2}, {"critical_stock_count", 0}}},
      {"a NULL cost counts as 0 in the value",
       [](StockStatistics& s) {
         s.stocked("p", 0);
         s.lot("priced", "p", 3, nullptr, 1, 2.5);
         // Written by hand because lot always sends a cost. The value is then 3 x 2.5 + 4 x 0 =
         // 7.5.
         s.exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('free', 'p', 4, ?)",
                Json::array({kStore}));
       },
       Json::array(), {{"total_stock_batch_value", 7.5}}},
  };
  return table;
}


TEST_F(StockStatistics, EachFigureCountsWhatItShould) {
  for (const Case& c : cases()) {
    // GoogleTest has already run SetUp once, so each round closes that store before opening a new
    // one. Without this, rows would pile up and ids such as "p" would be inserted twice. The last
    // SetUp is paired with GoogleTest's own TearDown.
    TearDown();
    SetUp();
    c.seed(*this);
    Json answer = stats(c.args);
    for (const auto& [field, value] : c.expected.items())
      EXPECT_EQ(answer[field], value) << c.name << ": " << field << " in " << answer.dump();
  }
}

TEST_F(StockStatistics, WithoutAnActiveStoreEveryStoreCounts) {
  stocked("p", 5);
  stocked("foreign", 5, 1, "store-other");
  lot("foreign-lot", "foreign", 1, "2026-12-01", 1, 1, "store-other");
  // With no active store the filter falls away, so the product and the expired batch of
  // store-other count as well.
  ok("setActiveStoreId", Json::array({nullptr}));
  Json answer = stats();
  EXPECT_EQ(answer["total_products"], 2);
  EXPECT_EQ(answer["expired_count"], 1);
}

TEST_F(StockStatistics, AWindowOutsideZeroToACenturyIsRefused) {
  // One value just below the range, one just above it, a fraction, and a number sent as text.
  for (const Json& days : {Json(-1), Json(36501), Json(2.5), Json("90")}) {
    Json answer = call("getStockBatchStats", Json::array({days}));
    EXPECT_EQ(answer["code"], "INVALID_ARGUMENT") << days.dump();
  }
  // 0 is the lower end of the range and must still be accepted.
  EXPECT_EQ(stats(Json::array({0}))["expiring_soon_count"], 0);
}

}  // namespace
