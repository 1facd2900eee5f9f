// The stock ledger: batch quantities that follow their movements, owed stock and its
// settlement, re-costing, and what the sync pull hands it. Real database file throughout.
#include "stock/ledger.h"
#include "stock/stable_id.h"
#include "stock_fixture.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using stocktest::kStore;
using stocktest::StockTest;

class Ledger : public StockTest {};

// The stored quantity has to follow the log both when a movement is added and when it is
// soft-deleted. Where the store held more than the log explains, the surplus is kept: 15 stored
// over a log of 10 carries 5 unexplained units, so -3 gives 12 and not 7.
TEST_F(Ledger, ABatchFollowsItsMovementsAndCarvesOutUnexplainedStock) {
  struct Case {
    const char* name;
    double stored;
    // Movements already in the log before the change. Their sum may be lower than stored, and the
    // gap is the unexplained stock.
    std::vector<double> seeded;
    double applied;
    double after;         // once the movement is written
    double afterDelete;   // once it is soft-deleted again
  };
  const Case cases[] = {
      {"ledger explains the stock", 10, {10}, -3, 7, 10},
      {"stock entered before the ledger (carve-out)", 15, {10}, -3, 12, 15},
      {"sale beyond the ledger stops at 0", 2, {2}, -5, 0, 2},
      {"a receipt into a new batch", 0, {}, 10, 10, 0},
      {"a receipt into a carved-out batch", 15, {10}, 5, 20, 15},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string batch = "b" + std::to_string(++n);
    product("p" + batch);
    // No movement accompanies this insert, so stored and seeded can be set apart from each other.
    exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES (?, ?, ?, ?)",
         Json::array({batch, "p" + batch, c.stored, kStore}));
    int m = 0;
    for (double q : c.seeded) movement(batch + "-m" + std::to_string(++m), batch, "p" + batch, q, "purchase");
    // This goes through the core's insert, which updates the batch. The seeded movements above are
    // plain SQL and leave it alone.
    std::string id = ok("insert", Json::array({"stock_movements", {{"stock_batch_id", batch}, {"product_id", "p" + batch},
                                                                   {"movement_type", c.applied < 0 ? "sale" : "purchase"},
                                                                   {"quantity", c.applied}}}));
    EXPECT_EQ(quantityOf(batch), c.after) << c.name;
    // Deleting works from what is left in the log and does not simply reverse the change. In the
    // oversold case the quantity stopped at 0 after 2 - 5, and it returns to 2. Adding the 5 back
    // to 0 would give 5.
    ok("softDelete", Json::array({"stock_movements", id}));
    EXPECT_EQ(quantityOf(batch), c.afterDelete) << c.name;
  }
}

TEST_F(Ledger, ResolveAndRecomputeThroughTheCallSurface) {
  product("p1");
  exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('b1', 'p1', 15, ?)", Json::array({kStore}));
  movement("m1", "b1", "p1", 10, "purchase");
  // Incoming units count in both delta and inbound, outgoing ones in delta alone. Passing false
  // asks for the reverse, as when a movement is taken away, so 4 becomes -4 in both.
  EXPECT_EQ(ok("movementChange", Json::array({-3})), Json::parse(R"({"delta": -3, "inbound": 0})"));
  EXPECT_EQ(ok("movementChange", Json::array({4, false})), Json::parse(R"({"delta": -4, "inbound": -4})"));
  // 5 - 9 is -4, and on-hand stock is not allowed below 0.
  EXPECT_EQ(ok("onHandFromLog", Json::array({Json::array({5, -9})})), 0);
  EXPECT_EQ(ok("onHandFromLog", Json::array({Json::array({5, -2})})), 3);
  // Resolving only answers and writes nothing. 15 stored over a log of 10 is a carve-out, so the
  // change is applied to the stored figure: 15 - 3 = 12. An unknown batch answers null.
  EXPECT_EQ(ok("resolveBatchQuantity", Json::array({"b1", {{"delta", -3}, {"inbound", 0}}})),
            Json::parse(R"({"stored": 15, "carveOut": true, "quantity": 12})"));
  EXPECT_TRUE(ok("resolveBatchQuantity", Json::array({"missing", {{"delta", 1}, {"inbound", 1}}})).is_null());

  // A pulled movement already in the table: the batch is recomputed with a plain statement.
  movement("pulled", "b1", "p1", 4, "transfer_in");
  // Sets the stock to what the log held before the pulled movement, so the result is 10 + 4 = 14.
  // Left at 15, the batch would keep 5 unexplained units and end at 19.
  exec("UPDATE stock_batches SET quantity = 10 WHERE id = 'b1'");
  Json before = rows("SELECT count(*) AS n FROM _sync_queue");
  ok("recomputeBatchQuantities", Json::array({{{"b1", {{"delta", 4}, {"inbound", 4}}}}}));
  EXPECT_EQ(quantityOf("b1"), 14);
  // The recomputation adds nothing to the push queue, though the batch row itself is marked as not
  // synced.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue"), before);
  EXPECT_EQ(row("stock_batches", "b1")["_synced"], 0);
}

// Many batches resolved in one pass land where resolving each on its own puts them, and only the
// batches whose quantity changes are written, in the order given.
TEST_F(Ledger, RecomputingManyBatchesMatchesResolvingEachAndWritesOnlyChangedOnes) {
  // live and deleted are the movements in the table, and change describes the part of them that
  // has not yet reached the stored quantity.
  struct Case {
    const char* batch;
    double stored;
    std::vector<double> live;
    std::vector<double> deleted;
    Json change;
    double expected;
  };
  // In b-log the log's 10 - 3 = 7 replaces a stored 3. In b-carve 15 stood against 10 before the
  // new 4, so the surplus stays and the result is 19. In b-oversold 2 - 5 stops at 0. The batches
  // b-same, b-deleted-ignored and b-no-log keep their quantity and so must not be written.
  const std::vector<Case> cases = {
      {"b-log", 3, {10, -3}, {}, {{"delta", 0}, {"inbound", 0}}, 7},
      {"b-same", 5, {5}, {}, {{"delta", 0}, {"inbound", 0}}, 5},
      {"b-carve", 15, {10, 4}, {}, {{"delta", 4}, {"inbound", 4}}, 19},
      {"b-oversold", 2, {2, -5}, {}, {{"delta", -5}, {"inbound", 0}}, 0},
      {"b-deleted-ignored", 10, {10}, {4}, {{"delta", 0}, {"inbound", 0}}, 10},
      {"b-no-log", 4, {}, {}, {{"delta", 0}, {"inbound", 0}}, 4},
      {"b-from-zero", 0, {6}, {}, {{"delta", 6}, {"inbound", 6}}, 6},
  };
  // The order of writes checked below is not alphabetical, so it depends on this object keeping
  // its keys in the order they were added. The missing batch goes in first, which shows that it
  // does not stop the ones after it.
  Json changes = Json::object();
  changes["b-missing"] = {{"delta", 1}, {"inbound", 1}};
  for (const auto& c : cases) {
    product("p" + std::string(c.batch));
    exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES (?, ?, ?, ?)",
         Json::array({c.batch, "p" + std::string(c.batch), c.stored, kStore}));
    int m = 0;
    for (double q : c.live) movement(std::string(c.batch) + "-m" + std::to_string(++m), c.batch, "p" + std::string(c.batch), q, "purchase");
    for (double q : c.deleted) {
      std::string id = std::string(c.batch) + "-m" + std::to_string(++m);
      movement(id, c.batch, "p" + std::string(c.batch), q, "purchase");
      exec("UPDATE stock_movements SET _deleted = 1 WHERE id = ?", Json::array({id}));
    }
    changes[c.batch] = c.change;
  }
  // Resolving each batch on its own, before anything is written.
  for (const auto& c : cases)
    EXPECT_EQ(ok("resolveBatchQuantity", Json::array({c.batch, c.change}))["quantity"], c.expected) << c.batch;

  exec("CREATE TABLE written (id TEXT)");
  // Created after the seeding, so the table lists only batches updated by the recomputation. The
  // trigger fires once per updated row, even if one statement updates several.
  exec("CREATE TRIGGER note_batch_write AFTER UPDATE ON stock_batches BEGIN INSERT INTO written VALUES (NEW.id); END");
  ok("recomputeBatchQuantities", Json::array({changes}));
  for (const auto& c : cases) EXPECT_EQ(quantityOf(c.batch), c.expected) << c.batch;
  EXPECT_EQ(rows("SELECT id FROM written ORDER BY rowid"),
            Json::parse(R"([{"id":"b-log"},{"id":"b-carve"},{"id":"b-oversold"},{"id":"b-from-zero"}])"));
  EXPECT_TRUE(rows("SELECT * FROM stock_batches WHERE id = 'b-missing'").empty());
}

// The changed batches are written in chunks: counts around a chunk's size all land, each with
// its own quantity, written once and in the order given.
TEST_F(Ledger, RecomputingMoreBatchesThanOneWriteHoldsLandsEveryOne) {
  product("p-many");
  int made = 0;
  // 63, 64 and 65 lie on either side of 64, and 130 is two groups of 64 with 2 left over.
  for (int count : {1, 63, 64, 65, 130}) {
    Json changes = Json::object();
    std::vector<std::string> batches;
    for (int i = 0; i < count; ++i) {
      // The counter runs on across the rounds, so batch ids never repeat in the shared database.
      std::string batch = "b-many-" + std::to_string(++made);
      exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES (?, 'p-many', 0, ?)", Json::array({batch, kStore}));
      // Half units give each batch of a round its own quantity and none of them 0, so each one has
      // to change. A value written to the wrong batch would show. These halves are exact in a
      // double.
      movement(batch + "-m", batch, "p-many", i + 0.5, "purchase");
      changes[batch] = {{"delta", i + 0.5}, {"inbound", i + 0.5}};
      batches.push_back(batch);
    }
    // Dropping the table empties the list for the next round. The trigger belongs to stock_batches
    // and survives the drop, which is why it is created only if absent. It finds the new table by
    // name when it fires.
    exec("DROP TABLE IF EXISTS written");
    exec("CREATE TABLE written (id TEXT)");
    exec("CREATE TRIGGER IF NOT EXISTS note_batch_write AFTER UPDATE ON stock_batches BEGIN INSERT INTO written VALUES (NEW.id); END");
    ok("recomputeBatchQuantities", Json::array({changes}));
    Json written = Json::array();
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(quantityOf(batches[i]), i + 0.5) << count << " " << batches[i];
      written.push_back(Json{{"id", batches[i]}});
    }
    EXPECT_EQ(rows("SELECT id FROM written ORDER BY rowid"), written) << count;
  }
}

// 2 units in stock and 5 sold leave 3 owed, recorded as +3 on the old batch so that its log reads
// 2 - 5 + 3 = 0. A delivery of 10 settles 3 and leaves 7 in the new batch, one of 2 settles 2 and
// leaves 1 owed, and one of 3 settles exactly what was owed.
TEST_F(Ledger, OwedUnitsAreSettledByALaterReceipt) {
  struct Case {
    double received;
    double settled;
    double newBatch;
    const char* status;
    double outstanding;
  };
  const Case cases[] = {{10, 3, 7, "settled", 0}, {2, 2, 0, "partial", 1}, {3, 3, 0, "settled", 0}};
  int n = 0;
  for (const auto& c : cases) {
    std::string p = "p" + std::to_string(++n), s = "sale-" + p;
    product(p, "product " + p);
    batch("old-" + p, p, 2);
    sale(s, p, 5, true);
    Json backorder = rows("SELECT * FROM stock_movements WHERE reference_type = 'backorder' AND product_id = ?", Json::array({p}));
    ASSERT_EQ(backorder.size(), 1u);
    EXPECT_EQ(backorder[0]["quantity"], 3);
    EXPECT_EQ(backorder[0]["stock_batch_id"], "old-" + p);
    EXPECT_EQ(backorder[0]["reason"], "Sold before stock was received");
    EXPECT_EQ(quantityOf("old-" + p), 0);
    EXPECT_EQ(ok("getSaleStockReconciliation", Json::array({s}))["status"], "open");

    EXPECT_EQ(receive("new-" + p, p, c.received, 60, "line-" + p), c.settled);
    EXPECT_EQ(quantityOf("new-" + p), c.newBatch);
    Json settlement =
        rows("SELECT * FROM stock_movements WHERE reference_type = 'backorder_settlement' AND product_id = ?", Json::array({p}));
    ASSERT_EQ(settlement.size(), 1u);
    // The settled units leave the new batch as a negative movement that points at the sale,
    // because they were handed over before the delivery came.
    EXPECT_EQ(settlement[0]["quantity"], -c.settled);
    EXPECT_EQ(settlement[0]["stock_batch_id"], "new-" + p);
    EXPECT_EQ(settlement[0]["reference_id"], s);
    EXPECT_EQ(settlement[0]["reason"], "Already sold before this delivery \u2014 po-1");
    // The id follows from the order line, the amount already received and the sale. The same
    // receipt therefore arrives at the same id again.
    EXPECT_EQ(settlement[0]["id"], core::stock::deriveStableId(Json::array({"po_receipt_backorder_settlement", "line-" + p, 0, s})));
    Json reconciliation = ok("getSaleStockReconciliation", Json::array({s}));
    EXPECT_EQ(reconciliation["status"], c.status);
    EXPECT_EQ(reconciliation["originallyOwed"], 3);
    EXPECT_EQ(reconciliation["settled"], c.settled);
    EXPECT_EQ(reconciliation["outstanding"], c.outstanding);
    ASSERT_EQ(reconciliation["settlements"].size(), 1u);
    EXPECT_EQ(reconciliation["settlements"][0]["purchaseOrderId"], "po-1");
    EXPECT_EQ(reconciliation["byProduct"][p]["outstanding"], c.outstanding);
    Json outstanding = ok("getOutstandingBackorders", Json::array({Json::array({p})}));
    if (c.outstanding > 0) {
      ASSERT_EQ(outstanding.size(), 1u);
      EXPECT_EQ(outstanding[0]["outstanding"], c.outstanding);
    } else {
      EXPECT_TRUE(outstanding.empty());
    }
  }
}

TEST_F(Ledger, OldestOwedSaleIsSettledFirstAndARetryCannotSettleTwice) {
  product("p1");
  // An empty batch, so both sales are owed in full.
  batch("b0", "p1", 0);
  sale("sale-a", "p1", 2, true);
  // Gives the second sale a later time, so that it is clear which one is older.
  clock_.advance(1000);
  sale("sale-b", "p1", 3, true);
  EXPECT_EQ(ok("getOutstandingBackorders", Json::array())[0]["outstanding"], 5);

  // The 4 units cover the 2 owed to sale-a first, and the other 2 go towards the 3 owed to sale-b.
  // Nothing is left in the batch.
  EXPECT_EQ(receive("r1", "p1", 4, 50, "line-1", 0), 4);
  EXPECT_EQ(ok("getSaleStockReconciliation", Json::array({"sale-a"}))["status"], "settled");
  EXPECT_EQ(ok("getSaleStockReconciliation", Json::array({"sale-b"}))["status"], "partial");

  // The same receipt again (same line, same amount already received) finds sale-a settled and
  // cannot write sale-b's settlement twice under its derived id.
  Json retry = call("settleBackordersOnReceipt", Json::array({{{"poItemId", "line-1"}, {"alreadyReceived", 0},
                                                               {"productId", "p1"}, {"batchId", "r1"},
                                                               {"receivedUnits", 4}, {"unitCost", 50},
                                                               {"purchaseOrderId", "po-1"}}}));
  EXPECT_TRUE(retry.contains("error")) << retry.dump();
  // Still one settlement row for each sale. Had the retry gone through, sale-b would show more
  // than the 2 units settled before.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM stock_movements WHERE reference_type = 'backorder_settlement'")[0]["n"], 2);
  EXPECT_EQ(ok("getSaleStockReconciliation", Json::array({"sale-b"}))["settled"], 2);
  EXPECT_EQ(quantityOf("r1"), 0);
}

// The line's cost becomes an average over its units: 6 at the old cost of 100 and 4 at the
// delivery cost of 120 make 1080, or 108 each. The other 16 units delivered have no bearing on it.
TEST_F(Ledger, ASettledSaleLineIsRecostedAtTheDeliveryCost) {
  product("p1");
  batch("b1", "p1", 6);
  sale("sale-1", "p1", 10, true, 100);  // 6 from stock, 4 owed at cost 100
  receive("r1", "p1", 20, 120);
  Json line = rows("SELECT cost_price FROM sale_items WHERE sale_id = 'sale-1'");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]["cost_price"], 108);
  // The re-cost went through the generic update: queued for push.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue WHERE table_name = 'sale_items' AND operation = 'UPDATE'")[0]["n"], 1);
}

// Tiny remainders from floating-point sums must not change a status: 0.0000005 owed counts as
// nothing owed, and 2.9999995 of 3 as settled. Settling more than was owed also counts as settled.
// The function and the call surface are both held to the same table.
TEST_F(Ledger, OwedStatusFromOwedAndSettledUnits) {
  const std::tuple<double, double, const char*> cases[] = {
      {0, 0, "none"},    {3, 0, "open"},      {3, 3, "settled"}, {3, 1, "partial"},
      {0.0000005, 0, "none"}, {3, 2.9999995, "settled"}, {3, 0.0000005, "open"}, {3, 5, "settled"},
  };
  for (const auto& [owed, settled, status] : cases) {
    EXPECT_EQ(core::stock::deriveSaleStockOwedStatus(owed, settled), status) << owed << " " << settled;
    EXPECT_EQ(ok("deriveSaleStockOwedStatus", Json::array({owed, settled})), status);
  }
}

TEST_F(Ledger, OutstandingBackordersPerProductOfTheActiveStore) {
  product("pa", "zinc");
  product("pb", "aspirin");
  product("other", "other store", "store-2");
  product("gone", "deleted");
  exec("UPDATE products SET _deleted = 1 WHERE id = 'gone'");
  // movement() files each row under kStore, so only the product's own store sets the fourth
  // product apart. For pa the sale s2 cancels out, 1.5 - 1.5, and the 7 units are of another
  // reference type. For pb 4 - 1 leaves 3.
  const std::tuple<const char*, const char*, double, const char*> owed[] = {
      {"pa", "s1", 2, "backorder"}, {"pa", "s2", 1.5, "backorder"}, {"pa", "s2", -1.5, "backorder_settlement"},
      {"pb", "s3", 4, "backorder"}, {"pb", "s3", -1, "backorder_settlement"}, {"other", "s4", 9, "backorder"},
      {"gone", "s5", 9, "backorder"}, {"pa", "s6", 7, "adjustment_other"},
  };
  int n = 0;
  for (const auto& [p, sale, q, type] : owed)
    movement("o" + std::to_string(++n), nullptr, p, q, "adjustment", type, sale);
  exec("UPDATE stock_movements SET _deleted = 1 WHERE id = 'o1'");  // a deleted backorder no longer counts
  // Takes the place of the deleted row, so the 2 units reported for pa come from here.
  movement("o9", nullptr, "pa", 2, "adjustment", "backorder", "s1");
  Json all = ok("getOutstandingBackorders", Json::array());
  EXPECT_EQ(all, Json::parse(R"([{"productId": "pb", "productName": "aspirin", "outstanding": 3},
                                 {"productId": "pa", "productName": "zinc", "outstanding": 2}])"));
  EXPECT_EQ(ok("getOutstandingBackorders", Json::array({Json::array({"pa"})})).size(), 1u);
  // An empty list of products asks for none and gets none, whereas leaving the argument out asks
  // for all of them.
  EXPECT_TRUE(ok("getOutstandingBackorders", Json::array({Json::array()})).empty());
  ok("setActiveStoreId", Json::array({nullptr}));
  // With no active store the product of the other store joins the two from before. The deleted
  // product stays out.
  EXPECT_EQ(ok("getOutstandingBackorders", Json::array()).size(), 3u);
}

// Only one of the four batches is reported: "short", whose log runs 2 - 5 = -3 with nothing in
// stock. "carved" has a log of -1 but 5 units stored, "fine" has no shortfall, and "inactive" is
// left out despite its -4.
TEST_F(Ledger, DeficitsAreBatchesWhoseLogRunsBelowZero) {
  product("p1", "ibuprofen");
  batch("short", "p1", 2);
  movement("s-1", "short", "p1", -5, "sale", nullptr, nullptr, "2026-03-01T00:00:00.000Z");
  // movement() leaves the batch alone, so the quantity is set by hand to the 0 at which the core
  // would have stopped.
  exec("UPDATE stock_batches SET quantity = 0 WHERE id = 'short'");
  batch("carved", "p1", 0);
  movement("c-1", "carved", "p1", -1, "sale");
  exec("UPDATE stock_batches SET quantity = 5 WHERE id = 'carved'");  // stock the log does not explain
  batch("fine", "p1", 3);
  batch("inactive", "p1", 0, nullptr, "2026-01-01T00:00:00.000Z", 0);
  movement("i-1", "inactive", "p1", -4, "sale");
  Json deficits = ok("getBatchDeficits", Json::array());
  ASSERT_EQ(deficits.size(), 1u);
  EXPECT_EQ(deficits[0], Json::parse(R"({"batchId": "short", "productId": "p1", "productName": "ibuprofen",
                                         "deficit": 3, "lastMovementDate": "2026-03-01T00:00:00.000Z"})"));
}

// A sale that is not known gets a full answer with zeros and an empty list, not an error.
TEST_F(Ledger, ReconciliationOfASaleWithoutOwedStockIsNone) {
  Json answer = ok("getSaleStockReconciliation", Json::array({"no-such-sale"}));
  EXPECT_EQ(answer["status"], "none");
  EXPECT_EQ(answer["originallyOwed"], 0);
  EXPECT_TRUE(answer["settlements"].empty());
}

TEST_F(Ledger, PulledSettlementsRecostTheirSales) {
  product("p1");
  batch("b1", "p1", 6);
  sale("sale-1", "p1", 10, true, 100);
  // A settlement made on another till arrives by the pull as a plain row.
  movement("pulled-settlement", "elsewhere", "p1", -4, "adjustment", "backorder_settlement", "sale-1",
           "2026-12-16T09:00:00.000Z");
  // movement() fixes the unit cost at 50. The delivery cost has to differ from the sale's 100 for
  // a re-cost to be visible.
  exec("UPDATE stock_movements SET unit_cost = 150 WHERE id = 'pulled-settlement'");
  Json pulled = Json::parse(R"({"stock_movements": [
      {"id": "pulled-settlement", "reference_type": "backorder_settlement", "reference_id": "sale-1", "product_id": "p1"},
      {"id": "x", "reference_type": "sale", "reference_id": "sale-9", "product_id": "p1"}],
    "sale_items": [{"sale_id": "sale-1", "product_id": "p1"}, {"sale_id": "sale-7", "product_id": "p2"}]})");
  // Reduces the pulled rows to what re-costing needs. Among movements only backorder settlements
  // stay, so the plain sale row goes, and ids are stripped. Sale lines are all kept, since a line
  // can arrive after its settlement.
  Json keep = ok("keepPulledRecostRows", Json::array({pulled, Json::object()}));
  EXPECT_EQ(keep, Json::parse(R"({"stock_movements": [{"reference_type": "backorder_settlement", "reference_id": "sale-1",
                                  "product_id": "p1"}], "sale_items": [{"sale_id": "sale-1", "product_id": "p1"},
                                  {"sale_id": "sale-7", "product_id": "p2"}]})"));
  EXPECT_EQ(ok("keepPulledRecostRows", Json::array({Json::object(), Json::object()})),
            Json::parse(R"({"stock_movements": [], "sale_items": []})"));

  // While read-only inspection is on, the re-cost must leave the line at 100. It has to be
  // switched off again before the next call, which does write.
  ok("setReadOnlyInspection", Json::array({true}));
  ok("recostSalesTouchedByPull", Json::array({keep, kStore}));
  EXPECT_EQ(rows("SELECT cost_price FROM sale_items")[0]["cost_price"], 100);
  ok("setReadOnlyInspection", Json::array({false}));

  // Only the pulled sale line: the local settlement is found by its sale id.
  ok("recostSalesTouchedByPull", Json::array({{{"sale_items", keep["sale_items"]}}, kStore}));
  EXPECT_EQ(rows("SELECT cost_price FROM sale_items")[0]["cost_price"], 120);  // 100 + 4 × 50 / 10
}

// No database is needed here, because the id depends on its parts alone. The fixed value pins the
// derivation: if it changed, a repeated receipt would no longer arrive at the id written earlier.
TEST(StableId, TheWorkedExampleAndItsShape) {
  EXPECT_EQ(core::stock::deriveStableId(Json::array({"po_receipt_batch", "abc", 0})),
            "76cc8a9c-c7b3-5295-9883-01b2ba67528b");
  // Changing only the last number gives another id. Position 14 is the first character of the
  // third group, where a UUID carries its version, here 5.
  std::string other = core::stock::deriveStableId(Json::array({"po_receipt_batch", "abc", 1}));
  EXPECT_NE(other, "76cc8a9c-c7b3-5295-9883-01b2ba67528b");
  EXPECT_EQ(other[14], '5');
  EXPECT_NE(core::stock::deriveStableId(Json::array({"caf\u00e9"})), core::stock::deriveStableId(Json::array({"cafe"})));
}

}  // namespace
