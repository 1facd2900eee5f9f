// The pull over scripted cloud answers, on a real database file: each page lands with its
// window or not at all, queued local edits survive, movements wait for their batches, and
// whatever the cloud names is checked before it reaches SQL.
#include "stock_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::Json;
using stocktest::kStore;

// Drives the core's pull operations with hand-built cloud answers and then reads the tables to see
// what landed. Row builders make the records, page() wraps them as an answer, and the fixture's
// pull() runs beginPull, applyPullPage and finishPull in that order, passing the state returned by
// one call into the next. Tests that need a refusal or a broken state make those calls themselves.
// A table's window is its row in _sync_state, and whether it counts as complete decides if the
// rows are asked for again. The later tests compare batch quantities with the movement log and
// check the repair, reconciliation and health answers.
constexpr const char* kT1 = "2026-12-01T10:00:00.000Z";
// One second after kT1. page() uses it as the server time, so rows left at their default update
// time are older than the answer that carries them.
constexpr const char* kT2 = "2026-12-01T10:00:01.000Z";

Json productRow(const std::string& id, const std::string& name, const std::string& updated = kT1, int version = 2) {
  return Json{{"id", id},          {"name", name},       {"selling_price", 10}, {"store_id", kStore},
              {"updated_at", updated}, {"_version", version}, {"_deleted", false}};
}

// The default quantity of 999 matches no log total expected in these tests, so a batch that took
// its quantity from the cloud row would be noticed.
Json batchRow(const std::string& id, const std::string& product, const Json& expiry = nullptr, double quantity = 999) {
  return Json{{"id", id},          {"product_id", product}, {"batch_number", "B-" + id}, {"expiry_date", expiry},
              {"quantity", quantity}, {"is_active", 1},    {"store_id", kStore},       {"updated_at", kT1},
              {"_version", 1},     {"_deleted", 0}};
}

// The sign of quantity gives the direction: -3 takes three units out although the movement type
// stays "purchase".
Json movementRow(const std::string& id, const std::string& batch, const std::string& product, double quantity,
                 bool deleted = false) {
  return Json{{"id", id},          {"stock_batch_id", batch}, {"product_id", product}, {"movement_type", "purchase"},
              {"quantity", quantity}, {"store_id", kStore},   {"updated_at", kT1},      {"_version", 1},
              {"_deleted", deleted}};
}

// has_more tells the core per table whether further rows wait. With the default, the answer says
// nothing about any table.
Json page(Json changes, Json hasMore = Json::object(), const std::string& stamp = kT2) {
  return Json{{"changes", std::move(changes)}, {"server_timestamp", stamp}, {"has_more", std::move(hasMore)}};
}

class PullTest : public stocktest::StockTest {
 protected:
  // Collects what one run answered. A table's final state is read from the database instead,
  // through window() and complete().
  struct Run {
    Json finished;
    std::vector<Json> pages;  // each applyPullPage answer
    Json begun;
    // Gathered from the page and finish answers in order; reports attached to the beginPull answer
    // are not included.
    Json crashes = Json::array();
  };

  // One run over scripted answers: begin, each page while the core asks for one, finish.
  Run pull(const std::vector<Json>& answers, const Json& uniqueCounts = Json::object()) {
    Run run;
    Json answer = call("beginPull", Json::array({{{"id", "run-1"}, {"storeId", kStore}}, uniqueCounts}));
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    run.begun = answer["result"];
    Json state = run.begun["state"];
    for (const Json& scripted : answers) {
      Json applied = call("applyPullPage", Json::array({state, scripted}));
      EXPECT_FALSE(applied.contains("error")) << applied.dump();
      for (const Json& crash : applied.value("crashes", Json::array())) run.crashes.push_back(crash);
      run.pages.push_back(applied["result"]);
      state = applied["result"]["state"];
      // A null request means the core wants nothing more, and later scripted answers stay unused,
      // which is why tests with two pages check pages.size(). If the script runs out first,
      // finishPull is called with an unfinished state, as when an app stops midway.
      if (applied["result"]["request"].is_null()) break;
    }
    Json finished = call("finishPull", Json::array({state}));
    EXPECT_FALSE(finished.contains("error")) << finished.dump();
    for (const Json& crash : finished.value("crashes", Json::array())) run.crashes.push_back(crash);
    run.finished = finished["result"];
    return run;
  }

  // Answers null when the table has no window row, which tests use to tell a forgotten window from
  // one that is merely incomplete.
  Json window(const std::string& table) {
    Json found = rows("SELECT * FROM _sync_state WHERE store_id = ? AND table_name = ?", Json::array({kStore, table}));
    return found.empty() ? Json() : found[0];
  }
  // Needs both a sync time and no stored cursor. A window with a time but a cursor still set is
  // part way through its pages and does not count.
  bool complete(const std::string& table) {
    Json w = window(table);
    return !w.is_null() && w["last_synced_at"].is_string() && w["server_cursor"].is_null();
  }
  // Writes the queue row directly, so a test can have a pending edit without the core making one.
  // The payload is stored as JSON text.
  void queue(const std::string& table, const std::string& id, const std::string& operation, const Json& payload) {
    exec("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) VALUES (?, ?, ?, ?, ?)",
         Json::array({table, id, operation, payload.dump(), kT1}));
  }
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test. Callers may leave out the changing tail of a message.
  static bool hasCrash(const Json& crashes, const std::string& start) {
    for (const Json& crash : crashes)
      if (crash["message"].get<std::string>().rfind(start, 0) == 0) return true;
    return false;
  }
};

TEST_F(PullTest, AQueuedLocalEditKeepsItsRowAndWindowUntilPushed) {
  product("p-1", "Local name");
  queue("products", "p-1", "UPDATE", {{"name", "Local name"}});
  auto first = pull({page({{"products", {productRow("p-1", "Server name")}}}, {{"products", false}})});
  EXPECT_EQ(row("products", "p-1")["name"], "Local name");
  // The window must stay open: if it completed, the server's version would not be sent again after
  // the local edit had gone out.
  EXPECT_FALSE(complete("products"));
  EXPECT_EQ(first.finished["pulled"], 0);

  // Emptying the queue stands for a successful push. The same answer then lands, is counted and
  // marks the row as synced.
  exec("DELETE FROM _sync_queue");
  auto second = pull({page({{"products", {productRow("p-1", "Server name")}}}, {{"products", false}})});
  EXPECT_EQ(row("products", "p-1")["name"], "Server name");
  EXPECT_EQ(row("products", "p-1")["_synced"], 1);
  EXPECT_TRUE(complete("products"));
  EXPECT_EQ(second.finished["pulled"], 1);
}

TEST_F(PullTest, QueueRowsProtectABatchUnlessTheyOnlyChangeItsQuantity) {
  struct Case {
    const char* name;
    const char* operation;
    Json payload;
    bool serverExpiryLands;
  };
  // The first payload also carries updated_at and _version, which do not count as edits of their
  // own, so the cloud's expiry 2031-06-30 replaces 2027-01-01. The insert has nothing but a
  // quantity and still protects the row, so the operation counts as well as the fields.
  const std::vector<Case> cases = {
      {"quantity-only update", "UPDATE", {{"quantity", 3}, {"updated_at", kT1}, {"_version", 1}}, true},
      {"update of the expiry", "UPDATE", {{"expiry_date", "2030-01-01"}}, false},
      {"insert", "INSERT", {{"quantity", 3}}, false},
  };
  product("p-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the id b-1, so both the queue and the batch of the previous case have to go
    // first.
    exec("DELETE FROM _sync_queue");
    exec("DELETE FROM stock_batches");
    exec("INSERT INTO stock_batches (id, product_id, expiry_date, quantity) VALUES ('b-1', 'p-1', '2027-01-01', 5)");
    queue("stock_batches", "b-1", c.operation, c.payload);
    pull({page({{"stock_batches", {batchRow("b-1", "p-1", "2031-06-30")}}}, {{"stock_batches", false}})});
    EXPECT_EQ(row("stock_batches", "b-1")["expiry_date"], c.serverExpiryLands ? "2031-06-30" : "2027-01-01");
  }
}

// An update leaves out indexed text the row already holds; the row and its indexes end as its
// twin's, which held other text and so had every pulled value written.
TEST_F(PullTest, AnUpdateOfIndexedTextTheRowHoldsLandsAsIfWrittenWhole) {
  struct Case {
    const char* id;
    const char* storedName;
    const char* storedBarcode;
    Json pulledName;
    Json pulledBarcode;
  };
  // The cases cover both texts unchanged, a new name, a name differing just in letter case, a
  // barcode sent as the number 444 where the text "444" is stored, and a new barcode. An equality
  // test that ignored case would wrongly leave "gamma" in place of "Gamma".
  const Case cases[] = {
      {"p-same", "alpha", "111", "alpha", "111"},
      {"p-renamed", "beta", "222", "beta two", "222"},
      {"p-case", "gamma", "333", "Gamma", "333"},
      {"p-number", "delta", "444", "delta", 444},
      {"p-new-code", "epsilon", "555", "epsilon", "555-b"},
  };
  Json products = Json::array();
  for (const auto& c : cases) {
    product(c.id, c.storedName);
    exec("UPDATE products SET barcode = ? WHERE id = ?", Json::array({c.storedBarcode, c.id}));
    // The twin starts with another name, barcode and store, so none of its indexed values equals
    // the pulled one.
    product("twin-" + std::string(c.id), "other", "store-other");
    exec("UPDATE products SET barcode = 'other' WHERE id = ?", Json::array({"twin-" + std::string(c.id)}));
    for (const std::string id : {std::string(c.id), "twin-" + std::string(c.id)}) {
      Json pulled = productRow(id, "", kT2, 5);
      pulled["name"] = c.pulledName;
      pulled["barcode"] = c.pulledBarcode;
      products.push_back(pulled);
    }
  }
  // The same id again on the page: the second write starts from what the first left.
  Json again = productRow("p-same", "alpha", kT2, 6);
  again["barcode"] = "111";
  products.push_back(again);
  pull({page({{"products", products}})});

  // typeof is selected too, because a text and a number can look alike once read while SQLite
  // stores and compares them differently.
  const std::string columns = "SELECT name, typeof(name) AS nameType, barcode, typeof(barcode) AS barcodeType, store_id FROM products ";
  for (const auto& c : cases) {
    const std::string id = c.id;
    Json landed = rows(columns + "WHERE id = ?", Json::array({id}));
    Json twin = rows(columns + "WHERE id = ?", Json::array({"twin-" + id}));
    ASSERT_EQ(landed.size(), 1u) << id;
    EXPECT_EQ(landed, twin) << id;
    // p-same came twice on the page, first as version 5 and then as 6. Its version must move on
    // even though its name and barcode were left alone.
    EXPECT_EQ(row("products", id)["_version"], id == "p-same" ? 6 : 5) << id;
    // "p-" sorts before "twin-", so ORDER BY id returns the row first and its twin second.
    Json both = Json::parse(R"([{"id":")" + id + R"("},{"id":"twin-)" + id + R"("}])");
    // INDEXED BY makes SQLite use this index or fail, so the lookup depends on the index entries.
    // An entry not updated with its row would drop an id from the result.
    EXPECT_EQ(rows("SELECT id FROM products INDEXED BY idx_products_name WHERE name = ? ORDER BY id",
                   Json::array({twin[0]["name"]})),
              both)
        << id;
    EXPECT_EQ(rows("SELECT id FROM products INDEXED BY idx_products_store_id_barcode WHERE store_id = ? AND barcode = ? "
                   "ORDER BY id",
                   Json::array({kStore, twin[0]["barcode"]})),
              both)
        << id;
  }
  // Compares the tables with their indexes as a whole, which also finds leftover entries that the
  // lookups above would not meet.
  EXPECT_EQ(rows("PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
}

TEST_F(PullTest, AMovementBeforeItsBatchWaitsAndTheMovementWindowCompletesOnlyOnceSettled) {
  product("p-1");
  // Page 1: the movement, its batch not here yet; page 2: the batch.
  auto run = pull({page({{"stock_movements", {movementRow("m-1", "b-1", "p-1", 7)}}}, {{"stock_movements", false}, {"stock_batches", true}}),
                   page({{"stock_batches", {batchRow("b-1", "p-1")}}}, {{"stock_batches", false}})});
  ASSERT_EQ(run.pages.size(), 2u);
  // The cloud said the movements were finished on page 1, but the core holds that completion back
  // in the state until the missing batch has come. Completing at once could lose the movement if
  // the run broke off here.
  EXPECT_EQ(run.pages[0]["state"]["movementsHeld"], "complete");
  EXPECT_EQ(quantityOf("b-1"), 7) << "the pulled quantity is ignored; the log decides";
  EXPECT_TRUE(rows("SELECT * FROM _pending_stock_deltas").empty());
  EXPECT_TRUE(complete("stock_movements"));
  EXPECT_TRUE(complete("stock_batches"));
}

TEST_F(PullTest, ADeltaWhoseBatchNeverArrivesIsReportedAtItsTenthAttemptAndRewindsBatches) {
  product("p-1");
  exec("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity) VALUES ('m-1', 'b-x', 'p-1', 'purchase', 4)");
  // Starts at 7 so that two runs reach the limit: the first takes it to 8 and 9, and the start of
  // the second takes it to 10.
  exec("INSERT INTO _pending_stock_deltas (movement_id, stock_batch_id, quantity, attempts) VALUES ('m-1', 'b-x', 4, 7)");
  // Each run counts an attempt at its start and at its end.
  auto ninth = pull({page(Json::object())});
  EXPECT_FALSE(hasCrash(ninth.crashes, "Pull deferred stock delta unresolved"));
  auto tenth = pull({page(Json::object())});
  EXPECT_TRUE(hasCrash(tenth.crashes, "Pull deferred stock delta unresolved: movement m-1 still has no stock_batches row b-x"));
  // Rewinding the batch window makes the cloud send the batches again, which gives the missing b-x
  // another chance to arrive.
  EXPECT_EQ(window("stock_batches")["rewind_count"], 1);
}

TEST_F(PullTest, AUniqueCollisionHoldsTheWindowFiveRunsAndIsGivenUpOnTheSixth) {
  // The local sale already uses TXN-1, so the pulled sale with a different id collides on the
  // transaction number.
  exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s-local', 'TXN-1', 1, 1)");
  Json sale{{"id", "s-server"}, {"transaction_number", "TXN-1"}, {"subtotal", 2}, {"total_amount", 2}, {"store_id", kStore},
            {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  Json counts = Json::object();
  for (int run = 1; run <= 6; ++run) {
    SCOPED_TRACE(run);
    auto result = pull({page({{"sales", {sale}}}, {{"sales", false}})}, counts);
    // The counts must be carried from run to run by the caller. Starting each run with an empty
    // object would keep the collision from reaching its sixth attempt.
    counts = result.finished["uniqueSkipCounts"];
    EXPECT_EQ(counts["sales:s-server"], run);
    // Runs 1 to 5 leave the window open so the sale is offered again. Run 6 completes it, since
    // one row that cannot land would otherwise hold up the table for good; the skip is still
    // reported.
    EXPECT_EQ(complete("sales"), run == 6);
    EXPECT_TRUE(hasCrash(result.crashes, "Pull skipped 1 record(s) across 1 table(s): sales"));
  }
}

TEST_F(PullTest, ARowTheDatabaseRefusesIsSkippedAndLoggedAndEveryOtherRowAndTableLands) {
  // A null items argument leaves items_json out of the row altogether, which is how the refused
  // row is made.
  auto held = [](const std::string& id, const Json& items) {
    Json row{{"id", id},        {"customer_name", "Walk-in"}, {"total_amount", 5}, {"store_id", kStore},
             {"updated_at", kT1}, {"_version", 1},             {"_deleted", 0}};
    if (!items.is_null()) row["items_json"] = items;
    return row;
  };
  // A live row without its required cart, between two good ones, and another table beside it.
  Json answer = page({{"held_transactions", {held("h-1", "[]"), held("h-bad", nullptr), held("h-2", "[]")}},
                      {"products", {productRow("p-1", "Tea")}}},
                     {{"held_transactions", false}, {"products", false}});
  Json counts = Json::object();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto result = pull({answer}, counts);  // the next run meets the same row and does not fail either
    counts = result.finished["uniqueSkipCounts"];
    EXPECT_FALSE(row("held_transactions", "h-1").is_null());
    EXPECT_FALSE(row("held_transactions", "h-2").is_null());
    EXPECT_TRUE(row("held_transactions", "h-bad").is_null());
    EXPECT_EQ(row("products", "p-1")["name"], "Tea");
    // Windows are kept per table, so the bad row in held_transactions does not make the products
    // come again.
    EXPECT_TRUE(complete("products"));
    EXPECT_FALSE(complete("held_transactions")) << "the refused row is asked for again";
    EXPECT_TRUE(hasCrash(result.crashes, "Pull skipped 1 record(s) across 1 table(s): held_transactions"));
    // The list of skipped rows is JSON text inside the crash context, so it has to be parsed
    // before its entries can be checked.
    Json skipped;
    for (const Json& crash : result.crashes)
      if (crash["message"].get<std::string>().rfind("Pull skipped", 0) == 0)
        skipped = Json::parse(crash["context"]["skipped"].get<std::string>());
    ASSERT_TRUE(skipped.is_array() && skipped.size() == 1) << skipped.dump();
    EXPECT_EQ(skipped[0]["recordId"], "h-bad");
    EXPECT_NE(skipped[0]["reason"].get<std::string>().find("NOT NULL constraint failed"), std::string::npos);
  }
}

TEST_F(PullTest, ATombstoneOfARowThisDeviceDoesNotHoldIsNotApplied) {
  exec("INSERT INTO held_transactions (id, items_json, total_amount, store_id, _synced) VALUES ('h-here', '[]', 5, ?, 1)",
       Json::array({kStore}));
  Json tombstone{{"id", "h-gone"}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 2}, {"_deleted", 1}};
  Json local = tombstone;
  local["id"] = "h-here";
  auto run = pull({page({{"held_transactions", {tombstone, local}}}, {{"held_transactions", false}})});
  EXPECT_TRUE(row("held_transactions", "h-gone").is_null());
  EXPECT_EQ(row("held_transactions", "h-here")["_deleted"], 1) << "a row this device holds is deleted as before";
  EXPECT_TRUE(complete("held_transactions"));
  EXPECT_FALSE(hasCrash(run.crashes, "Pull skipped"));
  // Two rows came but one counts: the deletion of h-here. The tombstone for the unknown h-gone is
  // neither pulled nor reported as skipped.
  EXPECT_EQ(run.finished["pulled"], 1);

  // Rows of another table may name a row by a declared key: its tombstone is kept for them.
  Json customer{{"id", "c-gone"}, {"first_name", "Ada"}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 2}, {"_deleted", 1}};
  Json payment{{"id", "cp-1"}, {"customer_id", "c-gone"}, {"amount", 5}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  // The customer is unknown here as well, yet its deleted row is stored, because without it the
  // payment would name a customer that does not exist.
  pull({page({{"customer_payments", {payment}}, {"customers", {customer}}}, {{"customer_payments", false}, {"customers", false}})});
  EXPECT_EQ(row("customers", "c-gone")["_deleted"], 1);
  EXPECT_FALSE(row("customer_payments", "cp-1").is_null());
}

TEST_F(PullTest, AFourthRewindRestoresTheBaselineAndLogsTheBudget) {
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'products', ?)", Json::array({kStore, kT1}));
  // The first rewind moves kT1 from last_synced_at into rewound_from. The later two find
  // last_synced_at empty and must keep the saved kT1 rather than overwrite it with null.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ok("rewindPullWindow", Json::array({kStore, "products", "version_conflict"})), true);
    EXPECT_EQ(window("products")["rewind_count"], i);
    EXPECT_TRUE(window("products")["last_synced_at"].is_null());
    EXPECT_EQ(window("products")["rewound_from"], kT1);
  }
  Json fourth = call("rewindPullWindow", Json::array({kStore, "products", "version_conflict"}));
  EXPECT_EQ(fourth["result"], false);
  EXPECT_TRUE(hasCrash(fourth["crashes"], "Pull window rewind budget (3) spent on products by refused re-pushes (version_conflict)"));
  // With the budget spent, the saved time goes back into last_synced_at, so the table resumes from
  // where it was instead of being pulled from the beginning again.
  EXPECT_EQ(window("products")["last_synced_at"], kT1);
  EXPECT_TRUE(window("products")["rewound_from"].is_null());
  EXPECT_EQ(window("products")["rewind_count"], 3) << "the count stays until the window completes";

  // The next run restores it again at its start, and a completion resets the count.
  pull({page({{"products", {productRow("p-2", "Tea")}}}, {{"products", false}})});
  EXPECT_EQ(window("products")["rewind_count"], 0);
}

TEST_F(PullTest, AStoreRefusalForgetsWithheldWindowsAndAnswersTheRefusal) {
  for (const char* table : {"products", "stores", "sales"})
    exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, ?, ?)", Json::array({kStore, table, kT1}));
  // Four stores with different outcomes: the refused store itself is deleted, store-2 is open,
  // store-3 has a number for a name and is listed with an empty one, and store-4 is left out
  // because deleted_at is set even though _deleted is absent.
  Json answer = page({{"stores",
                       {Json{{"id", kStore}, {"name", "Main"}, {"_deleted", 1}, {"updated_at", kT1}, {"_version", 3}},
                        Json{{"id", "store-2"}, {"name", "North"}, {"_deleted", 0}, {"updated_at", kT1}, {"_version", 1}},
                        Json{{"id", "store-3"}, {"name", 7}, {"updated_at", kT1}, {"_version", 1}},
                        Json{{"id", "store-4"}, {"name", "Closed"}, {"deleted_at", kT1}, {"updated_at", kT1}}}}},
                     {{"stores", false}});
  answer["refused_store_id"] = kStore;
  auto run = pull({answer});
  Json expected = Json::parse(R"({"storeId": "store-main", "accessibleStores": [{"id": "store-2", "name": "North"},
      {"id": "store-3", "name": ""}], "storeDeleted": true})");
  EXPECT_EQ(run.finished["refusal"], expected);
  // Without their windows, products and sales will be pulled from the start if the store becomes
  // available again. The stores window stays, since the answer did carry the stores.
  EXPECT_TRUE(window("products").is_null());
  EXPECT_TRUE(window("sales").is_null());
  EXPECT_FALSE(window("stores").is_null());
}

TEST_F(PullTest, AnAccountWideSignInRetiresAStoreTheServerNoLongerListsWhenNothingHoldsIt) {
  // This user has no store_id, which makes the sign-in account-wide. Just such a sign-in may read
  // a missing store as one that is gone.
  exec("INSERT INTO users (id, first_name, username, role) VALUES ('owner', 'O', 'owner', 'admin')");
  ok("setCurrentUser", Json::array({"owner"}));
  // One store for each outcome: store-empty is retired, store-queued is kept by its queued edit
  // and store-used by the customer in it. The main store is kept because the answer lists it.
  exec("INSERT INTO stores (id, name) VALUES ('store-empty', 'Empty'), ('store-queued', 'Queued'), ('store-used', 'Used')");
  queue("stores", "store-queued", "UPDATE", {{"name", "Queued"}});
  exec("INSERT INTO customers (id, first_name, store_id) VALUES ('c-1', 'Cy', 'store-used')");
  pull({page({{"stores", {Json{{"id", kStore}, {"name", "Main"}, {"updated_at", kT1}, {"_version", 2}, {"_deleted", 0}}}}},
             {{"stores", false}})});
  EXPECT_EQ(row("stores", "store-empty")["_deleted"], 1);
  EXPECT_EQ(row("stores", "store-queued")["_deleted"], 0);
  EXPECT_EQ(row("stores", "store-used")["_deleted"], 0);
  EXPECT_EQ(row("stores", kStore)["_deleted"], 0);
}

// The cloud names tables; only synced business tables of this device are written, quoted.
TEST_F(PullTest, TableNamesFromTheCloudCountOnlyWhenTheyAreSyncedBusinessTables) {
  // The names cover a local table that is not synced, the sync bookkeeping, SQLite's own schema
  // table, an unknown table, and names that would break out of or split an SQL statement if used
  // unquoted.
  const std::vector<std::string> refused = {"feedback", "_sync_queue", "_sync_state", "sqlite_master", "no_such_table",
                                            "products\"; DROP TABLE customers; --", "audit_log s"};
  Json changes = Json::object();
  // Each row also carries the columns of a queue entry, so a table check that let _sync_queue
  // through would leave a visible row there.
  for (const auto& table : refused)
    changes[table] = Json::array({Json{{"id", "x-1"}, {"updated_at", kT1}, {"_version", 1}, {"table_name", "t"},
                                       {"record_id", "r"}, {"operation", "INSERT"}, {"created_at", kT1}}});
  changes["products"] = Json::array({productRow("p-1", "Tea")});
  auto run = pull({page(changes, {{"products", false}})});
  EXPECT_EQ(run.finished["pulled"], 1);
  EXPECT_EQ(run.finished["updatedTables"], Json::array({"products"}));
  EXPECT_TRUE(rows("SELECT * FROM _sync_queue").empty());
  EXPECT_TRUE(rows("SELECT * FROM feedback").empty());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM customers")[0]["n"], 0);  // the table is still there
  for (const auto& table : refused) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(hasCrash(run.crashes, "Pull skipped table " + table + ": missing from local schema"));
    // The offset moves past the row even though its table was refused, so a following request
    // would not ask for the same row again.
    EXPECT_EQ(run.pages[0]["state"]["pageOffset"][table], 1);
  }
}

TEST_F(PullTest, ARowWithoutATextIdIsSkippedAndReportedWithoutHoldingTheWindow) {
  Json bad = productRow("x", "No id");
  bad["id"] = 42;
  Json missing = productRow("x", "Missing");
  missing.erase("id");
  // Three entries cannot be identified: a numeric id, no id at all, and a plain string in place of
  // a row. Unlike a row the database refuses, they do not hold the window open, so the table
  // completes after this one run.
  auto run = pull({page({{"products", {bad, missing, "not a row", productRow("p-1", "Tea")}}}, {{"products", false}})});
  EXPECT_EQ(run.finished["pulled"], 1);
  EXPECT_TRUE(hasCrash(run.crashes, "Pull skipped 3 record(s) across 1 table(s): products"));
  EXPECT_TRUE(complete("products"));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM products")[0]["n"], 1);
}

TEST_F(PullTest, ParentsLandBeforeChildrenAndAnOrphanIsSkippedWithoutAbortingThePage) {
  // This test creates neither the sale nor the user named here, and the return is expected to land
  // all the same. The line without its return is the one that gets skipped.
  Json returnRow{{"id", "r-1"}, {"sale_id", "s-1"}, {"user_id", "u-1"}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  auto line = [](const std::string& id, const std::string& ret) {
    return Json{{"id", id},   {"return_id", ret}, {"product_id", "p-1"}, {"quantity", 1}, {"unit_price", 1},
                {"subtotal", 1}, {"updated_at", kT1}, {"_version", 1},   {"_deleted", 0}};
  };
  // The children come first in the answer, and one of them names a return nobody has.
  auto run = pull({page({{"return_items", {line("ri-1", "r-1"), line("ri-orphan", "r-missing")}},
                         {"returns", {returnRow}},
                         {"products", {productRow("p-1", "Tea")}}},
                        {{"return_items", false}, {"returns", false}, {"products", false}})});
  EXPECT_FALSE(row("return_items", "ri-1").is_null());
  EXPECT_TRUE(row("return_items", "ri-orphan").is_null());
  EXPECT_FALSE(row("returns", "r-1").is_null());
  EXPECT_TRUE(complete("returns"));
  EXPECT_TRUE(complete("products"));
  EXPECT_FALSE(complete("return_items")) << "the orphan comes again next run";
  // Counts the product, the return and the line that belongs to it, but not the orphan.
  EXPECT_EQ(run.finished["pulled"], 3);
}

TEST_F(PullTest, APageLandsWithItsCursorAndTheNextRequestCarriesIt) {
  auto run = pull({page({{"products", {productRow("p-1", "A", kT1), productRow("p-2", "B", kT2)}}}, {{"products", true}})});
  ASSERT_EQ(run.pages.size(), 1u);
  Json request = run.pages[0]["request"];
  EXPECT_EQ(request["page_offset"]["products"], 2);
  // The cursor is the update time and id of the last row applied. The id is needed as well,
  // because several rows can share one update time.
  EXPECT_EQ(request["page_cursor"]["products"], (Json{{"updated_at", kT2}, {"id", "p-2"}}));
  // Stored as JSON text in the same table as the window, so the place survives even though this
  // run ended with products still to come.
  EXPECT_EQ(Json::parse(window("products")["server_cursor"].get<std::string>()), (Json{{"updated_at", kT2}, {"id", "p-2"}}));
  // The next run starts from the stored cursor.
  Json begun = ok("beginPull", Json::array({{{"id", "run-2"}, {"storeId", kStore}}, Json::object()}));
  EXPECT_EQ(begun["request"]["page_cursor"]["products"]["id"], "p-2");
}

TEST_F(PullTest, AnAnswerThatCannotBeAppliedChangesNothing) {
  // Both bad answers below use this state. The refused first call returns no new one, so the
  // second starts from the same place.
  Json begun = ok("beginPull", Json::array({{{"id", "run-1"}, {"storeId", kStore}}, Json::object()}));
  // Changes in a shape this device cannot read: nothing lands. (One row the database refuses is
  // skipped instead; see ARowTheDatabaseRefuses...)
  Json answer = call("applyPullPage", Json::array({begun["state"], Json{{"changes", Json::array({productRow("p-1", "A")})},
                                                                         {"server_timestamp", kT2}}}));
  // The changes came as a list instead of an object keyed by table name, so no row can be matched
  // to a table.
  EXPECT_EQ(answer["code"], "INVALID_PULL_ANSWER");
  EXPECT_TRUE(row("products", "p-1").is_null());
  EXPECT_TRUE(window("products").is_null());
  // No server time: nothing at all.
  Json timeless = call("applyPullPage", Json::array({begun["state"], Json{{"changes", {{"products", {productRow("p-1", "A")}}}}}}));
  EXPECT_EQ(timeless["code"], "INVALID_PULL_ANSWER");
  EXPECT_TRUE(row("products", "p-1").is_null());
}

TEST_F(PullTest, TheStateFromTheShellIsCheckedLikeAnyArgument) {
  Json state = ok("beginPull", Json::array({{{"id", "run-1"}, {"storeId", kStore}}, Json::object()}))["state"];
  struct Case {
    const char* field;
    Json value;
  };
  // Each case breaks one field: a negative or textual count, a numeric store id, a cursor with a
  // numeric id and no time, an unknown word for movementsHeld, and a fractional offset.
  const std::vector<Case> cases = {{"pages", -1},          {"pages", "1"},        {"storeId", 5},
                                   {"pageCursor", {{"products", {{"id", 1}}}}}, {"movementsHeld", "later"},
                                   {"pageOffset", {{"products", 1.5}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // A fresh copy for each case, so that exactly one field is wrong at a time and a refusal can
    // be traced to it.
    Json bad = state;
    bad[c.field] = c.value;
    EXPECT_EQ(call("applyPullPage", Json::array({bad, page(Json::object())}))["code"], "INVALID_ARGUMENT");
  }
  Json later = state;
  // Well-typed, yet refused: no page has been applied since beginPull, so a state claiming one
  // does not fit the run.
  later["pages"] = 1;
  EXPECT_EQ(call("applyPullPage", Json::array({later, page(Json::object())}))["code"], "INVALID_ARGUMENT");
}

TEST_F(PullTest, SetUpCriticalTablesSignalOnceWhenBothComplete) {
  Json user{{"id", "u-1"}, {"first_name", "A"}, {"username", "a"}, {"role", "cashier"}, {"store_id", kStore},
            {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  Json store{{"id", kStore}, {"name", "Main"}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  // Page 1 completes the stores but brings no users, so setup is not ready. Page 2 completes the
  // users, and the signal comes with that page.
  auto run = pull({page({{"stores", {store}}, {"products", {productRow("p-1", "A")}}}, {{"stores", false}, {"products", true}}),
                   page({{"users", {user}}, {"products", {productRow("p-2", "B", kT2)}}}, {{"users", false}, {"products", false}})});
  ASSERT_EQ(run.pages.size(), 2u);
  EXPECT_EQ(run.pages[0]["setupCriticalReady"], false);
  EXPECT_EQ(run.pages[1]["setupCriticalReady"], true);
}

TEST_F(PullTest, PulledMovementsSetTheirBatchFromTheLog) {
  product("p-1");
  auto run = pull({page({{"stock_batches", {batchRow("b-1", "p-1")}},
                         {"stock_movements", {movementRow("m-1", "b-1", "p-1", 10), movementRow("m-2", "b-1", "p-1", -3)}}},
                        {{"stock_batches", false}, {"stock_movements", false}})});
  // 10 in and 3 out leave 7; the 999 on the pulled batch row is ignored.
  EXPECT_EQ(quantityOf("b-1"), 7);
  EXPECT_TRUE(complete("stock_movements"));
}

// Two movements that waited for the same batch settle together once it lands: the batch holds
// its log, not the log plus the second movement again.
TEST_F(PullTest, MovementsThatWaitedForOneBatchSettleItOnce) {
  product("p-1");
  auto run = pull({page({{"stock_movements", {movementRow("m-1", "b-1", "p-1", 7), movementRow("m-2", "b-1", "p-1", 3)}}},
                        {{"stock_movements", false}, {"stock_batches", true}}),
                   page({{"stock_batches", {batchRow("b-1", "p-1")}}}, {{"stock_batches", false}})});
  ASSERT_EQ(run.pages.size(), 2u);
  // Once the batch is here its log already sums to 7 + 3 = 10. Adding the second waiting movement
  // on top of that sum would give 13.
  EXPECT_EQ(quantityOf("b-1"), 10);
  EXPECT_TRUE(rows("SELECT * FROM _pending_stock_deltas").empty());
}

// Lists on screen are refreshed once per run, not per page: the page answers its business
// tables in its result (a batch recomputed from pulled movements among them) and names only
// bookkeeping, which still marks the page as a write to save.
TEST_F(PullTest, APageNamesOnlyBookkeepingAndHandsItsChangedTablesToTheRun) {
  product("p-1");
  batch("b-1", "p-1", 0);
  Json begun = ok("beginPull", Json::array({{{"id", "run-1"}, {"storeId", kStore}}, Json::object()}));
  Json applied = call("applyPullPage", Json::array({begun["state"], page({{"stock_movements", {movementRow("m-1", "b-1", "p-1", 4)}}},
                                                                          {{"stock_movements", false}})}));
  ASSERT_FALSE(applied.contains("error")) << applied.dump();
  // Bookkeeping tables are recognised by their leading underscore, so a business table named here
  // would fail the check.
  for (const Json& table : applied["tables"]) EXPECT_EQ(table.get<std::string>().rfind("_", 0), 0u) << table;
  EXPECT_NE(std::find(applied["tables"].begin(), applied["tables"].end(), Json("_sync_state")), applied["tables"].end());
  EXPECT_EQ(applied["result"]["updatedTables"], Json::array({"stock_movements"}));
  // No batch row was pulled, so stock_batches is missing from updatedTables. It is stale
  // nevertheless, because the movement took b-1 from 0 to 4.
  EXPECT_EQ(applied["result"]["staleTables"], (Json::array({"stock_batches", "stock_movements"})));
  EXPECT_EQ(quantityOf("b-1"), 4);
}

TEST_F(PullTest, WindowsClearAndRestoreAroundAFullResync) {
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at, rewind_count) VALUES (?, 'products', ?, 2)",
       Json::array({kStore, kT1}));
  // The cleared rows are handed back, and the caller must keep them: they are what
  // restorePullWindows needs to put the windows back if the resync does not go through.
  Json cleared = ok("clearPullWindows", Json::array({kStore}));
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_TRUE(window("products").is_null());
  EXPECT_EQ(ok("restorePullWindows", Json::array({kStore, Json::array()})), false);
  EXPECT_EQ(ok("restorePullWindows", Json::array({kStore, cleared})), true);
  EXPECT_EQ(window("products")["rewind_count"], 2);
  EXPECT_EQ(ok("restorePullWindows", Json::array({kStore, cleared})), false) << "only into an empty store";
}

TEST_F(PullTest, ALocalCategoryFoldsIntoAPulledOneOfTheSameNameAndItsProductsFollow) {
  // Made here before the cloud's was seen: a queued INSERT, a product pointing at it.
  exec("INSERT INTO categories (id, name, store_id, _synced) VALUES ('cat-local', ' pain RELIEF ', ?, 0)", Json::array({kStore}));
  queue("categories", "cat-local", "INSERT", {{"id", "cat-local"}, {"name", " pain RELIEF "}});
  // A second queued entry, an edit this time. Unlike the INSERT it must survive the merge and be
  // redirected to the pulled category.
  queue("categories", "cat-local", "UPDATE", {{"description", "aisle 3"}});
  exec("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('p-1', 'Aspirin', ?, 'cat-local', 1)",
       Json::array({kStore}));
  // This product has not been sent yet, and its queued INSERT names the local category. That
  // payload has to be rewritten too, or the cloud would receive a category id it has never been
  // given.
  exec("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('p-2', 'Gauze', ?, 'cat-local', 0)",
       Json::array({kStore}));
  queue("products", "p-2", "INSERT", {{"id", "p-2"}, {"category_id", "cat-local"}});

  Json pulled = {{"id", "cat-cloud"}, {"name", "Pain relief"}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  pull({page({{"categories", {pulled}}}, {{"categories", false}})});

  EXPECT_TRUE(row("categories", "cat-local").is_null());
  EXPECT_EQ(row("products", "p-1")["category_id"], "cat-cloud");
  EXPECT_EQ(row("products", "p-2")["category_id"], "cat-cloud");
  Json categoryQueue = rows("SELECT record_id, operation FROM _sync_queue WHERE table_name = 'categories'");
  ASSERT_EQ(categoryQueue.size(), 1u) << "its INSERT never goes out; its edit goes to the pulled row";
  EXPECT_EQ(categoryQueue[0]["record_id"], "cat-cloud");
  EXPECT_EQ(categoryQueue[0]["operation"], "UPDATE");
  Json p1 = queueFor("p-1");
  ASSERT_EQ(p1.size(), 1u) << "a settled product that moved goes out again";
  EXPECT_EQ(Json::parse(p1[0]["payload"].get<std::string>())["category_id"], "cat-cloud");
  // Still one entry: the waiting INSERT is corrected in place, with no UPDATE queued behind it.
  Json p2 = queueFor("p-2");
  ASSERT_EQ(p2.size(), 1u);
  EXPECT_EQ(Json::parse(p2[0]["payload"].get<std::string>())["category_id"], "cat-cloud");
}

TEST_F(PullTest, AProductAFoldRepointedEarlierInThePageKeepsThatEditAgainstItsPulledCopy) {
  exec("INSERT INTO categories (id, name, store_id, _synced) VALUES ('cat-local', 'Pain relief', ?, 0)", Json::array({kStore}));
  queue("categories", "cat-local", "INSERT", {{"id", "cat-local"}, {"name", "Pain relief"}});
  // Settled, with nothing queued until the fold re-points it.
  exec("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('p-1', 'Aspirin', ?, 'cat-local', 1)",
       Json::array({kStore}));
  // A settled category the page also brings, so the page reads rows already here before the fold.
  exec("INSERT INTO categories (id, name, store_id, _synced) VALUES ('cat-other', 'Vitamins', ?, 1)", Json::array({kStore}));
  auto category = [](const std::string& id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  };
  // The cloud's answer names categories first, so the fold runs before the products land.
  pull({page({{"categories", {category("cat-other", "Vitamins & minerals"), category("cat-cloud", "Pain relief")}},
              {"products", {productRow("p-1", "Server aspirin")}}},
             {{"categories", false}, {"products", false}})});

  Json p1 = row("products", "p-1");
  // A check of the queue made once at the start of the page would miss the new entry, and the
  // pulled copy would then replace the local row, name included.
  EXPECT_EQ(p1["category_id"], "cat-cloud") << "the fold's edit is not overwritten by the page's copy";
  EXPECT_EQ(p1["name"], "Aspirin");
  EXPECT_EQ(queueFor("p-1").size(), 1u);
  EXPECT_FALSE(complete("products")) << "the product comes again once its edit is pushed";
}

TEST_F(PullTest, NameMergesKeepRowsThatAreNotTheSameThing) {
  struct Case {
    const char* name;
    const char* localName;
    Json localStore;
    int extraStores;  // stores the device holds besides the main one
    bool pulledDeleted;
    bool merged;
  };
  // A merge needs equal names, ignoring case and outer blanks, and a matching store. A supplier
  // without a store matches when the device has one store, but with two it could belong to either,
  // so it is kept. A deleted pulled row absorbs nothing.
  const std::vector<Case> cases = {
      {"same name, other case and blanks", "ACME ", kStore, 0, false, true},
      {"another name", "Acme Ltd", kStore, 0, false, false},
      {"a store the page does not speak for", "Acme", "store-2", 1, false, false},
      {"no store on a one-store device", "acme", nullptr, 0, false, true},
      {"no store on a device of several stores", "acme", nullptr, 1, false, false},
      {"the pulled row is deleted", "Acme", kStore, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM suppliers");
    exec("DELETE FROM stock_batches");
    exec("DELETE FROM _sync_queue");
    exec("DELETE FROM stores WHERE id != ?", Json::array({kStore}));
    if (c.extraStores) exec("INSERT INTO stores (id, name) VALUES ('store-2', 'Second')");
    exec("INSERT INTO suppliers (id, name, store_id, _synced) VALUES ('sup-local', ?, ?, 0)", Json::array({c.localName, c.localStore}));
    queue("suppliers", "sup-local", "INSERT", {{"id", "sup-local"}, {"name", c.localName}});
    product("p-1");
    exec("INSERT INTO stock_batches (id, product_id, supplier_id, quantity, store_id) VALUES ('b-1', 'p-1', 'sup-local', 0, ?)",
         Json::array({kStore}));
    Json pulled = {{"id", "sup-cloud"}, {"name", "Acme"}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", c.pulledDeleted}};
    pull({page({{"suppliers", {pulled}}}, {{"suppliers", false}})});
    EXPECT_EQ(row("suppliers", "sup-local").is_null(), c.merged);
    // The batch shows whether references moved: they follow a merge to sup-cloud and otherwise
    // stay on sup-local.
    EXPECT_EQ(row("stock_batches", "b-1")["supplier_id"], c.merged ? "sup-cloud" : "sup-local");
    // A merged supplier's INSERT must leave the queue, or the next push would create the duplicate
    // in the cloud.
    EXPECT_EQ(rows("SELECT 1 FROM _sync_queue WHERE table_name = 'suppliers' AND record_id = 'sup-local'").size(), c.merged ? 0u : 1u);
    // The next round creates p-1 again, so this one has to be removed.
    exec("DELETE FROM products");
  }
}

// ---- stock integrity ----

class IntegrityTest : public PullTest {};

TEST_F(IntegrityTest, VerdictsFollowTheLogAndTheFoldRepairsOnlyDivergedBatches) {
  product("p-1");
  // Stored 10, log 12 in and 4 out: on hand 8, diverged by +2.
  exec("INSERT INTO stock_batches (id, product_id, quantity, is_active) VALUES ('b-div', 'p-1', 10, 1)");
  movement("m-1", "b-div", "p-1", 12, "purchase");
  movement("m-2", "b-div", "p-1", -4, "sale");
  // Stored 15 with only 12 in: the log cannot explain it.
  exec("INSERT INTO stock_batches (id, product_id, quantity, is_active) VALUES ('b-unr', 'p-1', 15, 1)");
  movement("m-3", "b-unr", "p-1", 12, "purchase");
  // Stored 4, log 6, with a deferred delta waiting.
  exec("INSERT INTO stock_batches (id, product_id, quantity, is_active) VALUES ('b-pen', 'p-1', 4, 1)");
  movement("m-4", "b-pen", "p-1", 6, "purchase");
  exec("INSERT INTO _pending_stock_deltas (movement_id, stock_batch_id, quantity) VALUES ('m-x', 'b-pen', 2)");
  // Consistent, and an inactive batch that is not checked.
  exec("INSERT INTO stock_batches (id, product_id, quantity, is_active) VALUES ('b-ok', 'p-1', 5, 1), ('b-off', 'p-1', 9, 0)");
  movement("m-5", "b-ok", "p-1", 5, "purchase");

  Json report = ok("verifyStockIntegrity", Json::array());
  // Four batches are checked because the inactive one is left out. The net delta of 5 is 10 - 8 =
  // 2 for b-div plus 15 - 12 = 3 for b-unr; the pending batch's -2 is not counted.
  EXPECT_EQ(ok("summarizeIntegrity", Json::array({report})),
            Json::parse(R"({"checked":4,"consistent":1,"diverged":1,"pending":1,"unreconstructable":1,"netUnitDelta":5})"));
  EXPECT_EQ(report["divergedBatches"][0]["delta"], 2);

  // A window still catching up refuses the fold.
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor) VALUES (?, 'stock_movements', ?, ?)",
       Json::array({kStore, kT1, R"({"updated_at":"x","id":"y"})"}));
  EXPECT_EQ(call("foldStockQuantities", Json::array({"support"}))["error"],
            "This device is still catching up on stock movements, so its log cannot rebuild quantities yet. Let the sync "
            "finish and try again.");
  // Clearing the cursor while the sync time stays makes the movement window complete, which is
  // what the fold waits for.
  exec("UPDATE _sync_state SET server_cursor = NULL");
  Json folded = ok("foldStockQuantities", Json::array({"support", {{"admin_id", "adm-1"}, {"session_id", "sess-1"}}}));
  // Just b-div is corrected, from 10 to 8. b-unr is refused and named, since rebuilding it would
  // discard 3 units the log cannot account for, and b-pen waits for its deferred delta.
  EXPECT_EQ(folded, Json::parse(R"({"folded":1,"refused":1,"unitsCorrected":2,"refusedBatchIds":["b-unr"]})"));
  EXPECT_EQ(quantityOf("b-div"), 8);
  EXPECT_EQ(quantityOf("b-unr"), 15);
  EXPECT_EQ(quantityOf("b-pen"), 4);
  Json audit = rows("SELECT * FROM audit_logs WHERE action = 'ADMIN_TILL_FOLD_STOCK_QUANTITIES'");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["table_name"], "admin_till_sessions");
  // The record id is the store, while the support session's own id goes into the details.
  EXPECT_EQ(audit[0]["record_id"], kStore);
  EXPECT_EQ(audit[0]["user_id"], "adm-1");
  Json details = Json::parse(audit[0]["details"].get<std::string>());
  EXPECT_EQ(details["units_corrected"], 2);
  EXPECT_EQ(details["session_id"], "sess-1");
  EXPECT_TRUE(rows("SELECT * FROM _sync_queue WHERE table_name = 'stock_batches'").empty()) << "the fold is never queued";
}

TEST_F(IntegrityTest, AutoHealFoldsWhenTheLogIsCompleteAndSaysWhyWhenItCannot) {
  product("p-1");
  exec("INSERT INTO stock_batches (id, product_id, quantity, is_active) VALUES ('b-1', 'p-1', 10, 1)");
  movement("m-1", "b-1", "p-1", 12, "purchase");
  movement("m-2", "b-1", "p-1", -4, "sale");

  // There is no window for stock_movements yet, so the log may lack rows. Correcting from it could
  // replace a right quantity with a wrong one, so the difference is reported and left alone.
  Json skipped = call("healStockIntegrity", Json::array());
  EXPECT_EQ(skipped["crashes"][0]["message"],
            "Stock integrity: 1 batch(es) disagree with their movement log (net +2 units); auto-heal skipped "
            "(movement-log-incomplete)");
  EXPECT_EQ(quantityOf("b-1"), 10);

  ok("setReadOnlyInspection", Json::array({true}));
  // The log is completed while the inspection is on, so the inspection is the one reason left for
  // not repairing.
  completeMovementLog();
  Json inspecting = call("healStockIntegrity", Json::array());
  EXPECT_NE(inspecting["crashes"][0]["message"].get<std::string>().find("(inspection-session)"), std::string::npos);
  EXPECT_EQ(quantityOf("b-1"), 10);
  ok("setReadOnlyInspection", Json::array({false}));

  // Neither obstacle remains, so the same call now corrects 10 to 12 - 4 = 8.
  Json healed = call("healStockIntegrity", Json::array());
  EXPECT_EQ(healed["crashes"][0]["message"],
            "Stock auto-heal corrected 1 batch(es) of 1 (net +2 units), 0 refused as unreconstructable");
  EXPECT_EQ(healed["crashes"][0]["context"]["area"], "stock-autoheal");
  EXPECT_EQ(quantityOf("b-1"), 8);
  // One entry after three calls: the two skipped attempts leave no audit record.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM audit_logs WHERE action = 'AUTO_HEAL_STOCK_QUANTITIES'")[0]["n"], 1);
  EXPECT_EQ(ok("movementLogIsComplete", Json::array()), true);
}

TEST_F(IntegrityTest, ReconciliationSendsWholeQuantitiesAndKeepsServerMovements) {
  product("p-1");
  exec("INSERT INTO stock_batches (id, product_id, quantity) VALUES ('b-1', 'p-1', 2.6), ('b-2', 'p-1', -3)");
  EXPECT_EQ(call("stockReconciliationBatches", Json::array())["error"],
            "This device is still rebuilding its stock history. Wait for the sync to finish, then try again.");
  completeMovementLog();
  // 2.6 is rounded to 3 and the negative -3 is raised to 0. The stored quantities themselves are
  // not touched.
  EXPECT_EQ(ok("stockReconciliationBatches", Json::array()),
            Json::parse(R"([{"id":"b-1","quantity":3},{"id":"b-2","quantity":0}])"));
  Json answer = Json::parse(R"({"reconciled": 1, "checked": 2, "movements": [
      {"id": "rm-1", "stock_batch_id": "b-1", "product_id": "p-1", "movement_type": "sync_reconciliation", "quantity": 3}]})");
  EXPECT_EQ(ok("applyStockReconciliation", Json::array({answer})), Json::parse(R"({"reconciled":1,"checked":2})"));
  // The same answer may arrive twice after a retry. The movement is known by its id, so the second
  // call reports the same figures and adds no second row.
  EXPECT_EQ(ok("applyStockReconciliation", Json::array({answer})), Json::parse(R"({"reconciled":1,"checked":2})"));
  // A movement the table cannot hold fails the whole call.
  Json broken = Json::parse(R"({"movements": [{"id": "rm-2", "stock_batch_id": "b-1", "product_id": "p-1", "quantity": 1},
      {"id": "rm-3", "stock_batch_id": "b-1", "product_id": null, "movement_type": "sync_reconciliation", "quantity": 1}]})");
  EXPECT_TRUE(call("applyStockReconciliation", Json::array({broken})).contains("error"));
  // The first entry of the failed list is absent too, so no part of the list is kept.
  EXPECT_TRUE(row("stock_movements", "rm-2").is_null());
  Json movements = rows("SELECT * FROM stock_movements WHERE id = 'rm-1'");
  ASSERT_EQ(movements.size(), 1u);
  // Marked as synced because the movement came from the server and must not be sent back to it.
  EXPECT_EQ(movements[0]["_synced"], 1);
  EXPECT_EQ(quantityOf("b-1"), 2.6) << "batch quantities are not recomputed";
}

TEST_F(IntegrityTest, TheHealthCheckEscalatesToAGiveUpAfterTwoRoundsWithoutProgress) {
  for (int i = 0; i < 90; ++i) product("p-" + std::to_string(i));
  // The device holds 90 products against 100, while sales are 0 on both sides and so do not appear
  // as a deficit.
  Json server{{"products", 100}, {"sales", 0}};
  // With no earlier state the first round has nothing to compare with, so its count is 0. Two more
  // rounds at 90 products bring it to 1 and then 2, where the check gives up and stops asking for
  // a resync.
  Json state = nullptr;
  const std::vector<std::pair<int, bool>> rounds = {{0, false}, {1, false}, {2, true}};
  for (const auto& [count, givingUp] : rounds) {
    SCOPED_TRACE(count);
    Json answer = call("assessSyncHealth", Json::array({server, state}));
    Json result = answer["result"];
    EXPECT_EQ(result["deficits"], Json::parse(R"({"products":{"local":90,"server":100}})"));
    EXPECT_EQ(result["state"]["nonImprovingCount"], count);
    EXPECT_EQ(result["givingUp"], givingUp);
    EXPECT_EQ(result["resync"], !givingUp);
    std::string message = answer["crashes"][0]["message"];
    EXPECT_EQ(message.rfind(givingUp ? "Sync health check: this device has a persistent deficit a resync hasn't fixed after 2 attempts"
                                     : "Sync health check found this device behind the server: ",
                            0),
              0u)
        << message;
    // The count lives in the returned state, so the caller must pass it into the next check for a
    // lack of progress to be noticed.
    state = result["state"];
  }
  // Progress resets the count; no deficit clears the state.
  product("p-90");
  // 91 products are still fewer than 100, but one more than last time, and that is enough to start
  // counting again.
  EXPECT_EQ(ok("assessSyncHealth", Json::array({server, state}))["state"]["nonImprovingCount"], 0);
  EXPECT_TRUE(ok("assessSyncHealth", Json::array({{{"products", 91}}, state}))["state"].is_null());
}

}  // namespace
