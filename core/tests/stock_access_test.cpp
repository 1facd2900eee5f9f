// Stock access: which batch a sold, adjusted or counted unit leaves or enters, through the
// core's call surface over a real database file.
#include "stock_fixture.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <regex>

namespace {

using core::Json;
using stocktest::kStore;
using stocktest::kToday;
using stocktest::StockTest;

// GoogleTest builds a new fixture object for each test, but the loops inside one test share its
// database. That is why they number their product ids.
class StockAccess : public StockTest {};

// A sale of 10 meets batch A with 3 units and batch B with 5. A gives its 3 and B takes the other
// 7 in one draw, 2 more than it holds. What varies is whether a +2 movement follows to bring the
// log back up: it does when the shortfall is recorded as owed or when the movement log is
// complete, and it does not when neither holds.
TEST_F(StockAccess, SellingPastTheSellableBatchesOversellsTheLatestOne) {
  // Complete means the store has a _sync_state row for stock_movements. A case starts without that
  // row, which is the Incomplete state.
  enum class Log { Incomplete, Complete };
  struct Case {
    const char* name;
    // Sent with the sale as recordShortfallAsOwed. It also decides which reason the +2 movement is
    // expected to carry.
    bool owed;
    Log log;
    const char* compensation;  // reference type of the +2 movement, or nullptr for none
  };
  const Case cases[] = {
      {"selling beyond stock allowed", true, Log::Incomplete, "backorder"},
      {"complete log absorbs the shortfall", false, Log::Complete, "oversell"},
      {"incomplete log writes nothing", false, Log::Incomplete, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = "p" + std::to_string(++n);
    product(p);
    batch("A" + p, p, 3, "2027-01-15", "2026-02-01T00:00:00.000Z");
    batch("B" + p, p, 5, "2027-03-15", "2026-03-01T00:00:00.000Z");  // updated last: the latest
    // This must come before the sale, because the sale's handling of the shortfall depends on it.
    if (c.log == Log::Complete) completeMovementLog();
    std::string item = sale("sale-" + p, p, 10, c.owed);

    Json line = row("sale_items", item);
    // The sale line names one batch, the first one drawn. The full split is kept in
    // sale_item_batches.
    EXPECT_EQ(line["stock_batch_id"], "A" + p);
    EXPECT_EQ(line["list_price"], 100);
    Json drawn = rows("SELECT stock_batch_id, quantity FROM sale_item_batches WHERE sale_item_id = ? ORDER BY rowid",
                      Json::array({item}));
    EXPECT_EQ(drawn, Json::array({{{"stock_batch_id", "A" + p}, {"quantity", 3}}, {{"stock_batch_id", "B" + p}, {"quantity", 7}}}));
    Json moves = movementsOf(p);
    // Two draws give two movements, and the compensation is the third when there is one. ASSERT
    // stops the test here on a mismatch, so the indexing below cannot run past the array.
    ASSERT_EQ(moves.size(), c.compensation ? 3u : 2u);
    EXPECT_EQ(moves[0]["quantity"], -3);
    EXPECT_EQ(moves[0]["reason"], "Customer sale");
    EXPECT_EQ(moves[1]["quantity"], -7);
    EXPECT_EQ(moves[1]["stock_batch_id"], "B" + p);
    EXPECT_EQ(moves[1]["reason"], "Customer sale (oversold \u2014 insufficient batch stock)");
    // The cost carries no sign: 7 units at the fixture's default cost of 40 give 280, although the
    // quantity is -7.
    EXPECT_EQ(moves[1]["total_cost"], 280);
    EXPECT_EQ(moves[1]["performed_by"], "cashier-1");
    if (c.compensation) {
      // With this movement the log of batch B reads 5 - 7 + 2 = 0, which agrees with the stored
      // quantity checked further down.
      EXPECT_EQ(moves[2]["quantity"], 2);
      EXPECT_EQ(moves[2]["movement_type"], "adjustment");
      EXPECT_EQ(moves[2]["stock_batch_id"], "B" + p);
      EXPECT_EQ(moves[2]["reference_type"], c.compensation);
      EXPECT_EQ(moves[2]["reference_id"], "sale-" + p);
      EXPECT_EQ(moves[2]["reason"], c.owed ? "Sold before stock was received"
                                           : "Oversell compensation: sold units the ledger did not hold");
    }
    EXPECT_EQ(quantityOf("A" + p), 0);
    // Without a compensation the log of batch B sums to 5 - 7 = -2, yet the stored quantity still
    // stops at 0.
    EXPECT_EQ(quantityOf("B" + p), 0);
    // Every row the line wrote carries the caller's correlation id in its audit row.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM audit_logs WHERE correlation_id = ? AND table_name IN "
                   "('sale_items', 'sale_item_batches', 'stock_movements')",
                   Json::array({"corr-sale-" + p}))[0]["n"],
              1 + 2 + moves.size());
    // Returns the log to incomplete. Otherwise the third case would run with a complete log and
    // get the oversell movement it must not have.
    exec("DELETE FROM _sync_state");
  }
}

// A batch dated today already counts as expired, so the product has nothing sellable and the whole
// sale falls on the batch the fallback finds. Selling 3 of 10 leaves 7 under the ordinary reason.
// Selling 12 leaves 0 under the oversold reason, as one movement of -12 and not as a split into 10
// and 2.
TEST_F(StockAccess, ABatchExpiringTodayIsSoldOnlyThroughTheFallback) {
  struct Case {
    double quantity;
    const char* reason;
    double left;
  };
  const Case cases[] = {{3, "Customer sale", 7}, {12, "Customer sale (oversold \u2014 insufficient batch stock)", 0}};
  int n = 0;
  for (const auto& c : cases) {
    std::string p = "p" + std::to_string(++n);
    product(p);
    batch("T" + p, p, 10, kToday);
    // The same batch is asked for in three ways, and only the call with includeExpired finds it.
    // These reads come before the sale, while the batch still holds its 10 units.
    EXPECT_TRUE(ok("getBatchesForProduct", Json::array({p})).empty());
    EXPECT_EQ(ok("getAnyActiveBatchForProduct", Json::array({p, {{"includeExpired", true}}})).size(), 1u);
    EXPECT_TRUE(ok("getAnyActiveBatchForProduct", Json::array({p})).empty());
    sale("s" + p, p, c.quantity, false);
    Json moves = movementsOf(p);
    ASSERT_EQ(moves.size(), 1u) << c.quantity;
    EXPECT_EQ(moves[0]["quantity"], -c.quantity);
    EXPECT_EQ(moves[0]["stock_batch_id"], "T" + p);
    EXPECT_EQ(moves[0]["reason"], c.reason);
    EXPECT_EQ(quantityOf("T" + p), c.left);
  }
}

// Draws have to go by expiry although the table holds the batches in the opposite order, and a
// batch left half used must be finished before the next one is opened.
TEST_F(StockAccess, ALineAmongManyBatchesDrawsOnlyTheFirstExpiringOnesItNeeds) {
  // 40 batches of 2 units (expiring in order), seeded in reverse so table order is not FEFO.
  product("p1");
  for (int i = 39; i >= 0; --i) {
    char expiry[16];
    // Days stay within 1 to 28, so each value is a real date and text order equals date order: i =
    // 0 gives 2030-01-01, i = 27 gives 2030-01-28, i = 28 gives 2030-02-01 and i = 39 gives
    // 2030-02-12. Ten characters and the terminator fit in the 16 bytes.
    std::snprintf(expiry, sizeof expiry, "2030-%02d-%02d", 1 + i / 28, 1 + i % 28);
    batch("b" + std::to_string(i), "p1", 2, expiry);
  }
  struct Case {
    double quantity;
    std::vector<std::pair<std::string, double>> draws;
  };
  // The sales run against the same stock, so each starts where the one before stopped. The 5 units
  // take 2, 2 and 1, the single unit then finishes b2, and the 4 units empty b3 and b4. Reordering
  // the cases would change the expected draws.
  const Case cases[] = {{5, {{"b0", 2}, {"b1", 2}, {"b2", 1}}}, {1, {{"b2", 1}}}, {4, {{"b3", 2}, {"b4", 2}}}};
  int n = 0;
  for (const auto& c : cases) {
    std::string saleId = "s" + std::to_string(++n);
    sale(saleId, "p1", c.quantity, false);
    // Ordering by rowid gives the draws in the order they were written, which is the order the
    // expected pairs are listed in.
    Json drawn = rows("SELECT sib.stock_batch_id, sib.quantity FROM sale_item_batches sib JOIN sale_items si "
                      "ON si.id = sib.sale_item_id WHERE si.sale_id = ? ORDER BY sib.rowid",
                      Json::array({saleId}));
    ASSERT_EQ(drawn.size(), c.draws.size()) << saleId;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i]["stock_batch_id"], c.draws[i].first) << saleId;
      EXPECT_EQ(drawn[i]["quantity"], c.draws[i].second) << saleId;
    }
    EXPECT_EQ(rows("SELECT stock_batch_id FROM sale_items WHERE sale_id = ?", Json::array({saleId}))[0]["stock_batch_id"],
              c.draws[0].first);
  }
  // The three sales took 10 units, exactly what b0 to b4 held, so the next batch must be
  // untouched.
  EXPECT_EQ(quantityOf("b5"), 2);
  // More than every batch holds: all are drawn, the rest is oversold on the latest.
  sale("s-all", "p1", 80, false);
  // 35 batches of 2 remain, 70 units, so a sale of 80 leaves 10 over. Only draws of exactly 2
  // outside the first five batches are counted. If the 10 were added to one of those draws, it
  // would read 12 and the count would fall to 34.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sale_item_batches sib JOIN sale_items si ON si.id = sib.sale_item_id "
                 "WHERE si.sale_id = 's-all' AND sib.quantity = 2 AND sib.stock_batch_id NOT IN ('b0', 'b1', 'b2', 'b3', 'b4')")[0]["n"],
            35);
  // The 10 oversold units do not pull the product's total below 0.
  EXPECT_EQ(ok("getProductStockQuantity", Json::array({"p1"})), 0);
}

// A line draws its batches in the order one sorted read of all the sellable ones gives: first
// expiry first, an empty date first and no date last, batches alike in expiry and arrival in
// the order they were stored. Dates come in several forms, some already past.
TEST_F(StockAccess, ALineDrawsBatchesInTheOrderOfOneSortedReadOfThemAll) {
  product("p1");
  // Chosen by k % 8. With today at 2026-12-16, two of the eight are not sellable: 2026-12-01, and
  // 2026-12-16T23:00:00Z, whose date part is today. The two forms of 2027-01-01 differ as text,
  // and the shorter one sorts first.
  const Json expiries[] = {nullptr, "", "2026-12-01", "2027-01-01", "2027-01-01T00:00:00.000Z", "2026-12-16T23:00:00Z",
                           "2026-12-17", "2027-03-01"};
  for (int i = 0; i < 90; ++i) {
    // 37 and 90 share no factor, so k takes each value from 0 to 89 once, in the order 0, 37, 74,
    // 21 and so on.
    const int k = (i * 37) % 90;  // stored out of any order
    // A direct insert, because batch() has no way to set _deleted. Quantities run from 0 to 4,
    // batches 16, 33, 50, 67 and 84 are inactive, and batches 22, 45 and 68 are deleted. Together
    // with the two expired date forms this leaves 123 sellable units.
    exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, is_active, _deleted, created_at, "
         "store_id) VALUES (?, 'p1', ?, ?, ?, ?, ?, ?, ?)",
         Json::array({"b" + std::to_string(k), "N" + std::to_string(k), expiries[k % 8], k % 5, k % 17 == 16 ? 0 : 1,
                      k % 23 == 22 ? 1 : 0, "2026-0" + std::to_string(1 + k % 3) + "-01", kStore}));
  }
  // States the rule apart from the core's own code. The first sort key is 0 for a batch with an
  // expiry value and 1 for one without, which puts the undated last. An empty string sorts before
  // any date text, and date() reduces a timestamp to its day before the comparison.
  const std::string one_sorted_read =
      "SELECT id, quantity FROM stock_batches WHERE product_id = 'p1' AND _deleted = 0 AND is_active = 1 "
      "AND (expiry_date IS NULL OR expiry_date = '' OR date(expiry_date) > date(?)) AND quantity > 0 "
      "ORDER BY expiry_date IS NULL, expiry_date ASC, created_at ASC LIMIT 1000";
  int n = 0;
  // The first six sales take 81 of the 123 sellable units. The sale of 70 therefore finds 42 and
  // is the first to run short, and the sale of 500 finds nothing sellable.
  for (double quantity : {1, 3, 9, 20, 41, 7, 70, 500}) {
    Json expected = Json::array();
    double remaining = quantity;
    // This read has to come before the sale, which lowers the quantities it returns. Each round
    // works out its expectation from what the earlier sales left.
    for (const Json& batch : rows(one_sorted_read, Json::array({kToday}))) {
      if (remaining <= 0) break;
      // The last batch needed gives only part of its stock, so the draws add up to the quantity
      // sold unless stock runs out first.
      const double take = std::min(batch["quantity"].get<double>(), remaining);
      expected.push_back({{"stock_batch_id", batch["id"]}, {"quantity", take}});
      remaining -= take;
    }
    const std::string saleId = "s" + std::to_string(++n);
    sale(saleId, "p1", quantity, false);
    Json drawn = rows("SELECT sib.stock_batch_id, sib.quantity FROM sale_item_batches sib JOIN sale_items si "
                      "ON si.id = sib.sale_item_id WHERE si.sale_id = ? ORDER BY sib.rowid",
                      Json::array({saleId}));
    if (remaining > 0) {
      // Short of stock: every sellable batch is drawn, then the rest from the latest batch.
      ASSERT_EQ(drawn.size(), expected.size() + 1) << quantity;
      // The sorted read does not tell which batch is the latest, so the extra row is only checked
      // to be there and then dropped. For the sale of 500 it is the only row, which leaves two
      // empty lists to compare.
      drawn.erase(drawn.end() - 1);
    }
    EXPECT_EQ(drawn, expected) << quantity;
  }
}

// With no batch to charge, the sale creates one named after the day, with the sale's cost of 35
// and no expiry. The 4 units are logged as oversold while the new batch stays at 0. No
// compensation follows, because the shortfall is not marked as owed and the log is incomplete.
TEST_F(StockAccess, AProductWithNoBatchGetsASaleBatch) {
  product("p1");
  sale("s1", "p1", 4, false, 35);
  Json batches = rows("SELECT * FROM stock_batches WHERE product_id = 'p1'");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]["batch_number"], std::string("SALE-") + kToday);
  EXPECT_EQ(batches[0]["quantity"], 0);
  EXPECT_EQ(batches[0]["cost_price"], 35);
  EXPECT_EQ(batches[0]["store_id"], kStore);
  EXPECT_TRUE(batches[0]["expiry_date"].is_null());
  Json moves = movementsOf("p1");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["quantity"], -4);
  EXPECT_EQ(moves[0]["reason"], "Customer sale (oversold \u2014 insufficient batch stock)");
}

// A spot-sourced line stays away from stock even though b1 could cover it: no draw, no movement,
// and b1 keeps its 5 units. The line takes its total from the subtotal passed in, and its list
// price stays null as the call gives none.
TEST_F(StockAccess, ASpotSourcedLineWritesOnlyItsSaleLine) {
  product("p1");
  batch("b1", "p1", 5);
  std::string item = ok("recordSaleItemStock", Json::array({{{"saleId", "s1"}, {"productId", "p1"}, {"quantity", 2},
                                                             {"unitPrice", 90}, {"subtotal", 180}, {"costPrice", 70},
                                                             {"isSpotSourced", true}}}));
  Json line = row("sale_items", item);
  EXPECT_TRUE(line["stock_batch_id"].is_null());
  EXPECT_TRUE(line["list_price"].is_null());
  EXPECT_EQ(line["cost_price"], 70);
  EXPECT_EQ(line["total_price"], 180);
  EXPECT_TRUE(movementsOf("p1").empty());
  EXPECT_TRUE(rows("SELECT * FROM sale_item_batches").empty());
  EXPECT_EQ(quantityOf("b1"), 5);
}

TEST_F(StockAccess, FirstExpiryFirstOutPutsEmptyExpiryFirstAndNoExpiryLast) {
  product("p1");
  batch("none", "p1", 2, nullptr, "2026-01-01T00:00:00.000Z");
  batch("dated-late", "p1", 2, "2027-06-01", "2026-01-02T00:00:00.000Z");
  batch("dated", "p1", 2, "2027-02-01T00:00:00.000Z", "2026-01-03T00:00:00.000Z");
  batch("empty", "p1", 2, "", "2026-01-04T00:00:00.000Z");
  batch("expired", "p1", 2, "2026-12-01", "2026-01-05T00:00:00.000Z");
  batch("off", "p1", 2, nullptr, "2026-01-06T00:00:00.000Z", 0);
  Json order = Json::array();
  for (const Json& b : ok("getBatchesForProduct", Json::array({"p1"}))) order.push_back(b["id"]);
  EXPECT_EQ(order, Json::array({"empty", "dated", "dated-late", "none"}));
  // Five active batches of 2 units make the 10.
  EXPECT_EQ(ok("getProductStockQuantity", Json::array({"p1"})), 10);  // expired included, inactive not
  EXPECT_EQ(ok("getAnyActiveBatchForProduct", Json::array({"p1"}))[0]["id"], "empty");
  // With includeExpired the choice no longer goes by expiry, where the empty date would come
  // first. The answer is the active batch with the newest timestamps, here dated 2026-01-05. The
  // newer one of 2026-01-06 is inactive.
  EXPECT_EQ(ok("getAnyActiveBatchForProduct", Json::array({"p1", {{"includeExpired", true}}}))[0]["id"], "expired");

  sale("s1", "p1", 7, false);
  // The 7 units take 2 each from the first three batches and 1 from the undated one. The expired
  // batch keeps its 2 because the sellable stock was enough.
  const std::pair<const char*, double> left[] = {{"empty", 0}, {"dated", 0}, {"dated-late", 0}, {"none", 1}, {"expired", 2}};
  for (const auto& [id, quantity] : left) EXPECT_EQ(quantityOf(id), quantity) << id;
}

TEST_F(StockAccess, ACountBelowItsBaselineRemovesTheCountedDifference) {
  product("p1");
  batch("sellable", "p1", 1, "2027-01-01", "2026-01-01T00:00:00.000Z");
  batch("expired", "p1", 6, "2026-11-01", "2026-05-01T00:00:00.000Z");  // the latest active batch
  ASSERT_EQ(ok("getProductStockQuantity", Json::array({"p1"})), 7);
  // The difference is taken from the baseline sent with the count, 8 - 10 = -2. Measured against
  // the current stock of 7 it would have been +1, and units would have been added.
  Json ids = ok("submitStockAudit", Json::array({Json::array({{{"productId", "p1"}, {"countedQty", 8}, {"baselineQty", 10}}}),
                                                  "manager-1"}));
  ASSERT_EQ(ids.size(), 1u);
  Json audit = row("stock_audits", ids[0]);
  EXPECT_EQ(audit["expected_quantity"], 10);
  EXPECT_EQ(audit["actual_quantity"], 8);
  EXPECT_EQ(audit["difference"], -2);
  EXPECT_EQ(audit["status"], "reconciled");
  EXPECT_EQ(audit["user_id"], "manager-1");
  Json moves = movementsOf("p1");
  ASSERT_EQ(moves.size(), 2u);
  // Removal works as it does for a sale: the sellable batch gives its 1 unit, then the latest
  // active batch gives the other although it is expired, under the shortfall reason. Stock goes
  // from 7 to 5.
  EXPECT_EQ(moves[0]["stock_batch_id"], "sellable");
  EXPECT_EQ(moves[0]["quantity"], -1);
  EXPECT_EQ(moves[0]["reason"], "Cycle count adjustment");
  EXPECT_EQ(moves[1]["stock_batch_id"], "expired");
  EXPECT_EQ(moves[1]["quantity"], -1);
  EXPECT_EQ(moves[1]["reason"], "Cycle count adjustment (shortfall exceeded tracked batch quantity)");
  EXPECT_EQ(moves[1]["reference_type"], "stock_audit");
  EXPECT_EQ(moves[1]["reference_id"], ids[0]);
  EXPECT_EQ(ok("getProductStockQuantity", Json::array({"p1"})), 5);
}

// A null countedQty means that no count was made, so the difference is 0 and no movement is
// written. The price pairs are still compared: 60 - 50 = 10 and 120 - 100 = 20. The closing call
// counts 4 where 4 are held and sends no prices, which leaves nothing to record.
TEST_F(StockAccess, ACountWithoutANumberChangesOnlyPrices) {
  product("p1");
  batch("b1", "p1", 4);
  batch("b2", "p1", 0);
  Json ids = ok("submitStockAudit", Json::array({Json::array({{{"productId", "p1"}, {"countedQty", nullptr},
                                                                {"countedCostPrice", 60}, {"systemCostPrice", 50},
                                                                {"countedSellingPrice", 120}, {"systemSellingPrice", 100},
                                                                {"reason", "Supplier price list"}}}),
                                                  "manager-1", "import"}));
  ASSERT_EQ(ids.size(), 1u);
  Json audit = row("stock_audits", ids[0]);
  EXPECT_EQ(audit["difference"], 0);
  EXPECT_EQ(audit["cost_price_difference"], 10);
  EXPECT_EQ(audit["selling_price_difference"], 20);
  EXPECT_EQ(audit["notes"], "Supplier price list");
  EXPECT_EQ(row("stock_batches", "b1")["cost_price"], 60);
  EXPECT_EQ(row("stock_batches", "b2")["cost_price"], 50);  // not sellable: keeps its cost
  // The selling price sits on the product, so one row changes, while cost is kept per batch.
  EXPECT_EQ(row("products", "p1")["selling_price"], 120);
  EXPECT_TRUE(movementsOf("p1").empty());
  // Nothing changed at all: no audit row.
  EXPECT_TRUE(ok("submitStockAudit", Json::array({Json::array({{{"productId", "p1"}, {"countedQty", 4}}}), "m"})).empty());
}

// Added units go to an active, unexpired batch even when it is at 0. If there is none, a new batch
// is created. The expired batch keeps its 3 units in both cases.
TEST_F(StockAccess, APositiveAdjustmentGoesToTheTargetBatch) {
  struct Case {
    const char* name;
    bool expiredOnly;
    const char* expectedBatch;  // nullptr: a new ADJ batch
  };
  const Case cases[] = {{"only expired batches", true, nullptr}, {"one active unexpired batch at 0", false, "empty"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = "p" + std::to_string(++n);
    product(p);
    batch("old" + p, p, 3, "2026-06-01");
    // expectedBatch is null exactly in the case where expiredOnly is true, so a null pointer is
    // never turned into a string here.
    if (!c.expiredOnly) batch(c.expectedBatch + std::string(), p, 0, "2027-06-01");
    std::string reference = ok("submitStockAdjustment", Json::array({Json::array({{{"productId", p}, {"delta", 5},
                                                                                    {"unitCost", 42}}}),
                                                                      {{"reason", "Found in store room"},
                                                                       {"performedBy", "manager-1"}}}));
    Json moves = movementsOf(p);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["quantity"], 5);
    // 5 × 42. The movement records the cost given with the adjustment, even where the target batch
    // keeps its own cost of 50.
    EXPECT_EQ(moves[0]["total_cost"], 210);
    EXPECT_EQ(moves[0]["reference_id"], reference);
    EXPECT_EQ(moves[0]["reference_type"], "stock_adjustment");
    EXPECT_EQ(moves[0]["reason"], "Found in store room");
    // Read from the movement, because the id of a newly made batch cannot be known beforehand.
    std::string target = moves[0]["stock_batch_id"];
    Json batchRow = row("stock_batches", target);
    if (c.expectedBatch) {
      EXPECT_EQ(target, c.expectedBatch);
      EXPECT_EQ(batchRow["cost_price"], 50);  // an existing target keeps its cost
      exec("DELETE FROM stock_batches WHERE id = 'empty'");
    } else {
      EXPECT_EQ(batchRow["batch_number"], std::string("ADJ-") + kToday);
      EXPECT_EQ(batchRow["cost_price"], 42);
    }
    EXPECT_EQ(batchRow["quantity"], 5);
    EXPECT_EQ(quantityOf("old" + p), 3);
  }
}

// A delta of 0 and an empty list are both accepted, and each call returns a fresh reference. The
// unchanged count in _sync_queue shows that nothing was queued for push.
TEST_F(StockAccess, AnAdjustmentOfNothingWritesNothingButStillAnswersAReference) {
  product("p1");
  batch("b1", "p1", 3);
  Json before = rows("SELECT count(*) AS n FROM _sync_queue");
  std::string first = ok("submitStockAdjustment", Json::array({Json::array({{{"productId", "p1"}, {"delta", 0}}}),
                                                                {{"performedBy", "m"}}}));
  std::string second = ok("submitStockAdjustment", Json::array({Json::array(), {{"performedBy", "m"}}}));
  // The expected shape is a lower-case version 4 UUID: the third group opens with 4 and the fourth
  // with 8, 9, a or b. regex_match tests the whole string, so extra characters would fail.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(first, second);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue"), before);
}

TEST_F(StockAccess, RefusalsCarryTheirSentenceAndCode) {
  product("p1");
  struct Case {
    const char* op;
    Json args;
    const char* code;
    const char* sentence;
  };
  const Case cases[] = {
      {"submitStockAdjustment", Json::array({Json::array({{{"productId", "p1"}, {"delta", 2}}}), {{"reason", "x"}}}),
       "PERFORMER_REQUIRED", "Cannot record a stock adjustment without a performing user"},
      {"submitStockAudit", Json::array({Json::array({{{"productId", "p1"}, {"countedQty", 2}}})}), "PERFORMER_REQUIRED",
       "Cannot record a stock audit without a performing user"},
      {"submitStockAdjustment", Json::array({Json::array({{{"productId", "p1"}, {"delta", 1.5}}}), {{"performedBy", "m"}}}),
       "INVALID_ARGUMENT", "A stock change must be a whole number of units."},
      {"recordSaleItemStock", Json::array({{{"saleId", "s"}, {"productId", "p1"}, {"quantity", 0}}}), "INVALID_ARGUMENT",
       "A sale line needs a whole number of units above 0."},
  };
  for (const auto& c : cases) {
    // The answer of call() is read for its code and error text. The ok() used in the other tests
    // is for calls that are expected to succeed.
    Json answer = call(c.op, c.args);
    EXPECT_EQ(answer["code"], c.code) << c.op;
    EXPECT_EQ(answer["error"], c.sentence) << c.op;
  }
  // No batch was seeded, so a refused adjustment that had already made its target batch would show
  // up here as well.
  EXPECT_TRUE(rows("SELECT * FROM stock_movements").empty());
  EXPECT_TRUE(rows("SELECT * FROM stock_batches").empty());
}

// The product's only batch is inactive, so there is nothing to take the 3 units from. The movement
// is kept with a null batch and the shortfall reason, and its cost is 3 × 10 = 30 without a sign.
TEST_F(StockAccess, ARemovalWithNoActiveBatchIsStillRecorded) {
  product("p1");
  batch("off", "p1", 4, nullptr, "2026-01-01T00:00:00.000Z", 0);
  ok("applyStockDelta", Json::array({{{"productId", "p1"}, {"delta", -3}, {"unitCost", 10}, {"reason", "Damage"},
                                      {"shortfallReason", "Damage (beyond tracked stock)"}, {"referenceId", "ref-1"},
                                      {"referenceType", "stock_adjustment"}, {"performedBy", "m"}}}));
  Json moves = movementsOf("p1");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_TRUE(moves[0]["stock_batch_id"].is_null());
  EXPECT_EQ(moves[0]["quantity"], -3);
  EXPECT_EQ(moves[0]["reason"], "Damage (beyond tracked stock)");
  EXPECT_EQ(moves[0]["total_cost"], 30);
  EXPECT_EQ(quantityOf("off"), 4);  // no batch is touched, none goes below 0
}

TEST_F(StockAccess, ListsForScreens) {
  product("p1", "amoxicillin");
  product("p2", "zinc");
  // This product belongs to another store, while batch() files its batch b3 under kStore. The
  // absence of b3 from the lists below shows that the product's store is what counts.
  product("p3", "elsewhere", "store-2");
  exec("UPDATE products SET strength = '500mg' WHERE id = 'p1'");
  exec("INSERT INTO suppliers (id, name, store_id) VALUES ('sup', 'Medline', ?)", Json::array({kStore}));
  batch("b1", "p1", 4, "2027-05-01", "2026-01-01T00:00:00.000Z", 1, 10);
  batch("b2", "p1", 6, "2026-05-01", "2026-01-01T00:00:00.000Z", 1, 20);
  exec("UPDATE stock_batches SET supplier_id = 'sup' WHERE id = 'b2'");
  batch("b3", "p3", 9);

  Json details = ok("getStockBatchesForProductDetails", Json::array({"p1"}));
  ASSERT_EQ(details.size(), 2u);
  // b2 comes first because its expiry is the earlier one. It is listed although that date has
  // passed.
  EXPECT_EQ(details[0]["id"], "b2");
  EXPECT_EQ(details[0]["supplier_name"], "Medline");
  EXPECT_TRUE(details[1]["supplier_name"].is_null());

  Json available = ok("getAvailableStockBatches", Json::array());
  // The expired b2 is listed here too, whereas getAllActiveBatchesForProduct further down returns
  // only b1.
  ASSERT_EQ(available.size(), 2u);
  EXPECT_EQ(available[0]["product_name"], "amoxicillin");
  EXPECT_EQ(available[0]["m_strength"], "500mg");

  Json overview = ok("getStockOverviewData", Json::array());
  ASSERT_EQ(overview.size(), 2u);
  // A product without batches still gets a row, with quantity 0 and no cost. It stands ahead of
  // amoxicillin, so the list is not alphabetical.
  EXPECT_EQ(overview[0]["product_name"], "zinc");
  EXPECT_EQ(overview[0]["quantity"], 0);
  EXPECT_TRUE(overview[0]["cost_price"].is_null());
  EXPECT_EQ(overview[1]["quantity"], 10);
  EXPECT_EQ(overview[1]["cost_price"], 16);  // (4 × 10 + 6 × 20) / 10
  // The earlier of the two batch dates, even though it has passed.
  EXPECT_EQ(overview[1]["expiry_date"], "2026-05-01");

  EXPECT_EQ(ok("getAllActiveBatchesForProduct", Json::array({"p1"})).size(), 1u);
  // p2 has no batch, so the first call creates one at 0 units, named from the prefix and the day.
  // The second call finds that empty batch and returns it, so repeated calls do not pile up
  // batches.
  Json target = ok("getOrCreateTargetBatchForProduct", Json::array({"p2", {{"unitCost", 7}, {"batchNumberPrefix", "RETURN"}}}));
  EXPECT_EQ(target["batch_number"], std::string("RETURN-") + kToday);
  EXPECT_EQ(target["quantity"], 0);
  EXPECT_EQ(ok("getOrCreateTargetBatchForProduct", Json::array({"p2"}))["id"], target["id"]);
}

}  // namespace
