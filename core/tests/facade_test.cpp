// The ready-made reads and writes screens use, on a real database file.
#include "repo/facade.h"
#include "test_support.h"
#include "util/js_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <ctime>

namespace {

using core::Json;

// Drives the core's screen-facing operations by name against a database file and checks both their
// answers and the rows they leave. Tests seed tables with plain SQL through exec, run an operation
// through ok, or through call where a refusal is expected, and read back with row, rows and
// queueFor. Seeding by SQL sets up states directly, such as rows of another store, deleted rows or
// fixed timestamps. Arguments travel as one JSON array, in positional order. Steps inside a test
// build on one another: a refused restore comes before the rename that lets it pass, and a reset
// before the writer role is given up.
class Facade : public coretest::CoreOnFile {
 protected:
  // Fills three columns and leaves the others to the schema's defaults, so a product made here has
  // no batch. The store defaults to the active one; passing another makes a row that listings of
  // the active store must leave out.
  void product(const std::string& id, const std::string& name, const char* store = kStore) {
    exec("INSERT INTO products (id, name, store_id) VALUES (?, ?, ?)", Json::array({id, name, store}));
  }
};

TEST_F(Facade, ProductsArePagedByNameWithinTheActiveStore) {
  char name[32];
  for (int i = 1; i <= 120; ++i) {
    // Zero padding makes text order equal number order: without it "amoxicillin 10" would sort
    // before "amoxicillin 2" and the names expected at the page edges would be wrong.
    std::snprintf(name, sizeof name, "amoxicillin %03d", i);
    product("p" + std::to_string(i), name);
  }
  // Sorts before "amoxicillin 001", so if the store filter were lost page 2 would start at 050
  // instead of 051.
  product("other-store", "amoxicillin 000", "store-other");
  product("paracetamol", "paracetamol");
  Json page = ok("getProducts", Json::array({2, 50, "amox"}));
  EXPECT_EQ(page["page"], 2);
  EXPECT_EQ(page["limit"], 50);
  ASSERT_EQ(page["data"].size(), 50u);
  // Page 2 of 50 skips the first 50 matches, so it runs from 051 to 100; page 3 holds the 20 left
  // of 120.
  EXPECT_EQ(page["data"][0]["name"], "amoxicillin 051");
  EXPECT_EQ(page["data"][49]["name"], "amoxicillin 100");
  // A product without batches reports a stock of 0, not null.
  EXPECT_EQ(page["data"][0]["stock_quantity"], 0);
  EXPECT_EQ(ok("getProducts", Json::array({3, 50, "amox"}))["data"].size(), 20u);
}

TEST_F(Facade, SearchTextIsAValueAndItsWildcardsMatchThemselves) {
  product("a", "vitamin c 50%");
  product("b", "vitamin c 500");
  product("c", "zinc_plus");
  product("d", "zincaplus");
  // Products come in near pairs that differ only where a wildcard would match. Taken as a pattern,
  // "50%" would also find "vitamin c 500", and "zinc_" would also find "zincaplus". The quoted SQL
  // text finds nothing, because it is compared with names and not run.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"50%", {"vitamin c 50%"}},
      {"c_p", {"zinc_plus"}},  // not "zincaplus": the underscore is no wildcard
      {"zinc_", {"zinc_plus"}},
      {"' OR 1=1 --", {}},
  };
  for (const auto& [search, expected] : cases) {
    std::vector<std::string> names;
    Json page = ok("getProducts", Json::array({1, 50, search}));
    for (const Json& row : page["data"]) names.push_back(row["name"]);
    EXPECT_EQ(names, expected) << search;
  }
}

// The listing as one query over every product of the store would give it: the page is cut
// from the store's products ordered by name, each row with its category and batch aggregates.
// Names repeat, so rows of the same name keep the order that query puts them in, across page
// edges, with the planner's statistics and without; the text a home receives prints the same.
TEST_F(Facade, ProductPagesListWhatOneQueryOverTheWholeStoreLists) {
  exec("INSERT INTO categories (id, name, store_id) VALUES ('cat-a', 'Antibiotics', ?), ('cat-b', 'Vitamins', ?)",
       Json::array({kStore, kStore}));
  // Remainders by different divisors mix the cases. Five products go to another store (10, 21, 32,
  // 43, 54) and four are deleted (12, 25, 38, 51), which leaves 51 of the 60 to list.
  for (int i = 0; i < 60; ++i) {
    // Few names, each many times; barcodes run against the order of insertion, some missing.
    const std::string id = "p" + std::to_string(i);
    // Multiplication and remainder bind equally, from the left, so this is 900 - ((i * 7) % 61): i
    // = 1 gives 893 and i = 9 gives 898. As 7 and 61 share no factor, no two of these products get
    // the same barcode.
    const Json barcode = i % 5 == 0 ? Json() : Json(std::to_string(900 - i * 7 % 61));
    const Json category = i % 3 == 0 ? Json() : Json(i % 3 == 1 ? "cat-a" : "cat-b");
    exec("INSERT INTO products (id, name, generic_name, barcode, category_id, selling_price, store_id, _deleted) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, "Product " + std::to_string(i % 7), i % 4 == 0 ? Json("amoxicillin") : Json(), barcode, category,
                      i * 1.25, i % 11 == 10 ? "store-other" : kStore, i % 13 == 12 ? 1 : 0}));
    // A product gets 0 to 3 batches. The third exists only when i % 4 is 3, so i is odd and that
    // batch is inactive. For i = 3 the quantities are 1, 3.5 and 6, of which the last is inactive
    // and deleted: stock is 4.5, and the expiry is 2027-04-01 because min skips the second batch's
    // null.
    for (int b = 0; b < i % 4; ++b)
      exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, is_active, _deleted, store_id) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           Json::array({id + "-b" + std::to_string(b), id, "B" + std::to_string((i * 3 + b) % 10),
                        b == 1 ? Json() : Json("2027-0" + std::to_string(1 + (i + b) % 9) + "-01"), 1 + b * 2.5,
                        b == 2 && i % 2 ? 0 : 1, b == 2 && i % 3 == 0 ? 1 : 0, kStore}));
  }
  // The reference query computes the aggregates for each product row in subqueries, so several
  // batches do not multiply the product. The LEFT JOIN keeps products that have no category.
  const std::string whole_store =
      "SELECT p.*, c.name AS category_name, "
      "coalesce((SELECT sum(b.quantity) FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1), 0) "
      "AS stock_quantity, "
      "(SELECT min(b.expiry_date) FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1) "
      "AS expiry_date, "
      "(SELECT group_concat(b.batch_number, ', ') FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 "
      "AND b.is_active = 1) AS batch_number "
      "FROM products p LEFT JOIN categories c ON c.id = p.category_id WHERE p._deleted = 0 AND p.store_id IS ? ";
  // Walks every combination of search, page size and page and compares the listing with the
  // reference query. The parameter only labels failures.
  auto expectSameAsWholeStore = [&](const char* statistics) {
    // The searches reach different columns: none, then generic name, then name. "9" can match only
    // barcodes, since the names end in 0 to 6. None holds a wildcard character, so the patterns
    // below need no escaping.
    for (const char* search : {"", "amox", "Product 3", "9"}) {
      for (int limit : {4, 7, 50}) {
        // Runs past the end on purpose: at 4 a page the 51 unfiltered rows fill 13 pages and 16
        // are asked for, so empty pages are compared too. At 50 a page, page 2 holds a single row.
        for (int page = 1; page <= 60 / limit + 1; ++page) {
          Json values = Json::array({kStore});
          std::string sql = whole_store;
          if (*search) {
            sql += "AND (p.name LIKE ? ESCAPE '\\' OR p.generic_name LIKE ? ESCAPE '\\' OR p.barcode LIKE ? ESCAPE '\\') ";
            // One value for each of the three LIKE placeholders. They must follow the store and
            // precede limit and offset, because binding goes by position.
            for (int k = 0; k < 3; ++k) values.push_back(std::string("%") + search + "%");
          }
          // Bound as the core binds every number: as a real.
          values.push_back(static_cast<double>(limit));
          values.push_back(static_cast<double>((page - 1) * limit));
          // Sorting by name alone leaves ties open, and the listing must break them exactly as
          // this query does. Adding a second sort key here would stop the test from checking that.
          Json expected{{"data", rows(sql + "ORDER BY p.name LIMIT ? OFFSET ?", values)}, {"page", page}, {"limit", limit}};
          const Json args = Json::array({page, limit, search});
          // Compared as printed text, so the order of fields and the form of numbers count as well
          // as the values.
          const std::string listed = core::toJsJson(ok("getProducts", args));
          EXPECT_EQ(listed, core::toJsJson(expected)) << statistics << " search '" << search << "' page " << page << " of " << limit;
          EXPECT_EQ(core_->answer("getProducts", args).text(), core::toJsJson(call("getProducts", args)));
        }
      }
    }
  };
  expectSameAsWholeStore("without statistics");
  // ANALYZE gathers statistics that can make SQLite choose another plan, and another plan can
  // return rows of equal name in another order.
  exec("ANALYZE");
  expectSameAsWholeStore("with statistics");
}

TEST_F(Facade, ProductCarriesTheAggregatesOfItsLiveActiveBatches) {
  product("p", "ibuprofen");
  // Only b1 and b2 count: 10 + 5 = 15, with the earlier expiry 2027-03-01. The inactive b3 and the
  // deleted b4 carry 99 pieces and an earlier date, so letting either in would change both
  // results.
  exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, is_active, _deleted, store_id) VALUES "
       "('b1', 'p', 'A1', '2027-05-01', 10, 1, 0, ?), ('b2', 'p', 'A2', '2027-03-01', 5, 1, 0, ?), "
       "('b3', 'p', 'X', '2026-01-01', 99, 0, 0, ?), ('b4', 'p', 'Y', '2026-01-01', 99, 1, 1, ?)",
       Json::array({kStore, kStore, kStore, kStore}));
  Json found = ok("getProductById", Json::array({"p"}));
  EXPECT_EQ(found["stock_quantity"], 15);
  EXPECT_EQ(found["expiry_date"], "2027-03-01");
  // Only the length is compared, because group_concat promises no order here: "A1, A2" and "A2,
  // A1" are equally right.
  EXPECT_EQ(found["batch_number"].get<std::string>().size(), std::string("A1, A2").size());
  EXPECT_TRUE(ok("getProductById", Json::array({"missing"})).is_null());
}

TEST_F(Facade, ACategoryGivenByNameIsReusedWhateverItsCaseOrCreated) {
  exec("INSERT INTO categories (id, name, store_id) VALUES ('cat-here', 'antibiotics', ?), ('cat-there', 'vitamins', 'store-other')",
       Json::array({kStore}));
  // The category_id field carries a name here. It matches "antibiotics" of the active store
  // despite the capital, so the product is stored with that category's id.
  std::string amoxil = ok("createProduct", Json::array({{{"name", "Amoxil"}, {"category_id", "Antibiotics"}}}));
  EXPECT_EQ(row("products", amoxil)["category_id"], "cat-here");

  // "vitamins" exists only in the other store and must not be borrowed. A new category is created
  // in the active store, its name put in lower case.
  std::string vitc = ok("createProduct", Json::array({{{"name", "Vitamin C"}, {"category_id", "Vitamins"}}}));
  std::string created = row("products", vitc)["category_id"];
  EXPECT_NE(created, "cat-there");
  EXPECT_EQ(row("categories", created)["name"], "vitamins");
  EXPECT_EQ(row("categories", created)["store_id"], kStore);
}

TEST_F(Facade, ASaleWritesItsLinesAndOneMovementPerLine) {
  // Must come before the sale: the movements take performed_by from the current user, and the sale
  // itself names no cashier.
  ok("setCurrentUser", Json::array({{{"id", "cashier-1"}}}));
  std::string sale = ok("createSale", Json::array({{{"transaction_number", "T-1"}, {"subtotal", 30}, {"total_amount", 30}},
                                                   Json::array({{{"product_id", "p1"}, {"quantity", 3}, {"unit_price", 8}, {"total_price", 24}, {"cost_price", 3.335}},
                                                                {{"product_id", "p2"}, {"quantity", -1}, {"unit_price", 6}, {"total_price", 6}}})}));
  Json lines = rows("SELECT * FROM sale_items WHERE sale_id = ?", Json::array({sale}));
  EXPECT_EQ(lines.size(), 2u);
  // Ordered by product so that index 0 is p1 and index 1 is p2.
  Json moves = rows("SELECT * FROM stock_movements WHERE reference_id = ? ORDER BY product_id", Json::array({sale}));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0]["quantity"], -3);
  EXPECT_EQ(moves[0]["total_cost"], 10);  // 3.335 × 3 is 10.00499… in doubles, as on the page
  EXPECT_EQ(moves[0]["movement_type"], "sale");
  EXPECT_EQ(moves[0]["reason"], "Customer sale");
  EXPECT_EQ(moves[0]["performed_by"], "cashier-1");
  // A movement takes stock out whatever the sign of the line: 3 becomes -3, and a line of -1 stays
  // -1 instead of turning into +1.
  EXPECT_EQ(moves[1]["quantity"], -1);
  // The second line gives no cost_price, which counts as a cost of 0.
  EXPECT_EQ(moves[1]["unit_cost"], 0);
}

TEST_F(Facade, MovementsUpToTodayIncludeThisAfternoonInTheLocalZone) {
  // Lagos is an hour ahead of UTC, so local days and UTC days differ near midnight.
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the text that getenv points to.
  std::string previous = saved ? saved : "";
  setenv("TZ", "Africa/Lagos", 1);
  // Makes the C library take up the new TZ before any local time is worked out.
  tzset();
  struct Case {
    const char* id;
    const char* created_at;
    bool included;
  };
  // In this zone 15 to 16 December runs from 2026-12-14 23:00 UTC up to, but not including,
  // 2026-12-16 23:00 UTC. Timestamps come with a T or with a space, both read as UTC. A space
  // sorts before T, so comparing plain text would lose "space-first-second", which lies exactly on
  // the lower bound.
  const Case cases[] = {
      {"iso-afternoon", "2026-12-16T14:30:00.000Z", true},
      {"iso-last-local-minute", "2026-12-16T22:59:59.000Z", true},
      {"iso-next-local-day", "2026-12-16T23:30:00.000Z", false},
      {"space-afternoon", "2026-12-16 14:30:00", true},
      {"before-from", "2026-12-14T22:59:59.000Z", false},
      {"first-local-minute", "2026-12-14T23:00:00.000Z", true},
      {"space-first-second", "2026-12-14 23:00:00", true},
      {"space-before-from", "2026-12-14 22:59:59", false},
  };
  for (const Case& c : cases)
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, created_at, store_id) VALUES (?, 'p', 'sale', -1, ?, ?)",
         Json::array({c.id, c.created_at, kStore}));
  // Lies well inside the range, so only its movement type can keep it out of the answer.
  exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, created_at, store_id) "
       "VALUES ('hidden', 'p', 'sync_reconciliation', 1, '2026-12-16T10:00:00.000Z', ?)",
       Json::array({kStore}));
  Json data = ok("getStockMovements", Json::array({{{"from", "2026-12-15"}, {"to", "2026-12-16"}}}))["data"];
  std::set<std::string> found;
  for (const Json& m : data) found.insert(m["id"].get<std::string>());
  for (const Case& c : cases) EXPECT_EQ(found.count(c.id) == 1, c.included) << c.id;
  EXPECT_EQ(found.count("hidden"), 0u);
  // Puts the zone back for tests that run later in the same process. A variable that was not set
  // is removed, since an empty TZ is not the same as none.
  if (saved) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(Facade, RestoringAUserWhoseNameIsTakenAgainFails) {
  // The deleted user's name and email carry a "_del_" ending with a number, which restoring
  // strips. The stripped "anna" then clashes with the live "Anna", because case is ignored.
  exec("INSERT INTO users (id, username, email, store_id, _deleted) VALUES "
       "('old', 'anna_del_1797405940123', 'anna@x.com_del_1797405940123', ?, 1), ('live', 'Anna', 'a2@x.com', ?, 0)",
       Json::array({kStore, kStore}));
  Json answer = call("restoreUser", Json::array({"old"}));
  EXPECT_EQ(answer["error"], "A staff member with username \"anna\" already exists. Please resolve the duplicate username first.");
  EXPECT_EQ(row("users", "old")["_deleted"], 1);

  // Frees the name. "annabel" still begins with "anna", so the check must compare whole names.
  exec("UPDATE users SET username = 'annabel' WHERE id = 'live'");
  ok("restoreUser", Json::array({"old"}));
  Json restored = row("users", "old");
  EXPECT_EQ(restored["username"], "anna");
  EXPECT_EQ(restored["email"], "anna@x.com");
  EXPECT_EQ(restored["_deleted"], 0);
  // Restoring undeletes the account but leaves it inactive.
  EXPECT_EQ(restored["is_active"], 0);
  Json queued = queueFor("old");
  // One entry for two attempts: the refused one queued nothing.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(Json::parse(queued[0]["payload"].get<std::string>())["username"], "anna");
  EXPECT_EQ(rows("SELECT action FROM audit_logs")[0]["action"], "RESTORE");
  EXPECT_EQ(call("restoreUser", Json::array({"nobody"}))["error"], "User not found");
}

TEST_F(Facade, UsersOfTheStoreWithoutPins) {
  // Covers a user of the active store, one without a store, and two of another store who differ in
  // role. Three of the four are expected. Bola alone has a pin; Ada's empty text counts as none.
  exec("INSERT INTO users (id, first_name, store_id, role, pin) VALUES ('a', 'Bola', ?, 'cashier', 'hash'), "
       "('b', 'Ada', NULL, 'manager', ''), ('c', 'Chi', 'store-other', 'store_owner', NULL), ('d', 'Dan', 'store-other', 'cashier', NULL)",
       Json::array({kStore}));
  Json users = ok("getUsers", Json::array());
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]["first_name"], "Ada");
  EXPECT_EQ(users[0]["has_pin"], 0);
  EXPECT_EQ(users[1]["has_pin"], 1);
  EXPECT_FALSE(users[1].contains("pin"));
}

TEST_F(Facade, AFullRePushNeverDropsAChangeItCannotRebuild) {
  std::string kept = ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  std::string gone = ok("insert", Json::array({"customers", {{"first_name", "Bo"}}}));
  ok("remove", Json::array({"customers", gone}));
  // Flags the rows as delivered while their queue entries stay, so the 0 read at the end shows
  // that the full push marks them for sending again.
  exec("UPDATE customers SET _synced = 1");
  std::string message = ok("forceSyncAllData", Json::array());
  EXPECT_EQ(message.rfind("Done! Queued ", 0), 0u);
  EXPECT_NE(message.find(" records. You can now press 'Sync' on the POS to push everything to the cloud."), std::string::npos);

  // A removed row's queued history cannot be rebuilt from its table: it stays, its DELETE last.
  Json deletion = queueFor(gone);
  ASSERT_EQ(deletion.size(), 2u);
  EXPECT_EQ(deletion[0]["operation"], "INSERT");
  EXPECT_EQ(Json::parse(deletion[0]["payload"].get<std::string>())["first_name"], "Bo");
  EXPECT_EQ(deletion[1]["operation"], "DELETE");
  Json copy = queueFor(kept);
  // The insert had already queued this row, so a single entry means the rebuilt one took its place
  // and did not join it.
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0]["operation"], "INSERT");
  Json payload = Json::parse(copy[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["first_name"], "Ada");
  EXPECT_FALSE(payload.contains("last_name"));  // null fields are left out
  EXPECT_EQ(row("customers", kept)["_synced"], 0);
}

TEST_F(Facade, StoreAndCountReaders) {
  EXPECT_EQ(ok("deviceHoldsSeveralStores", Json::array()), false);
  // Even a deleted store counts towards holding several, while getAllStores and getStoreById leave
  // it out.
  exec("INSERT INTO stores (id, name, _deleted) VALUES ('gone', 'Old', 1)");
  EXPECT_EQ(ok("deviceHoldsSeveralStores", Json::array()), true);
  EXPECT_EQ(ok("getAllStores", Json::array()).size(), 1u);
  EXPECT_TRUE(ok("getStoreById", Json::array({"gone"})).is_null());
  EXPECT_EQ(ok("checkIfTableExists", Json::array({"sales"})), true);
  EXPECT_EQ(ok("checkIfTableExists", Json::array({"nope"})), false);
  ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  // One insert leaves two queued changes, and the breakdown puts them in two groups of one.
  EXPECT_EQ(ok("getSyncQueueCount", Json::array()), 2);
  Json breakdown = ok("getSyncQueueBreakdown", Json::array());
  ASSERT_EQ(breakdown.size(), 2u);
  EXPECT_EQ(breakdown[0]["count"], 1);
}

TEST_F(Facade, ResettingADesktopDatabaseKeepsACopyBesideItAndEmptiesIt) {
  ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  std::string copy = ok("discardLocalDatabaseBlob", Json::array());
  // The name carries the test clock's time, with hyphens for the colons of the hour.
  EXPECT_EQ(copy, (folder_ / "tavimor-discarded-2026-12-16T07-25-40.123Z.db").string());
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(coretest::sqlOnFile(copy, "SELECT first_name FROM customers")[0]["first_name"], "Ada");
  EXPECT_TRUE(rows("SELECT * FROM customers").empty());
  EXPECT_TRUE(rows("SELECT * FROM stores").empty());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM system_configs WHERE key = 'tavimor_cleared_legacy_v2'")[0]["n"], 1);
  // The emptied database takes writes again at once.
  ok("insert", Json::array({"customers", {{"first_name", "Bo"}}}));
  // Comes last, because without the writer role the reset is refused.
  ok("setWriterRole", Json::array({false}));
  EXPECT_EQ(call("discardLocalDatabaseBlob", Json::array())["code"], "READ_ONLY_TAB");
}

}  // namespace
