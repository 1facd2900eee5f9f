// The product data functions over a real database file: catalogue rows, the till's list, the
// lookups, the deletion rules and the two writers.
#include "stock_fixture.h"
#include "util/js_json.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

namespace {

using core::Json;
using stocktest::kStore;

// Drives the product data functions by name against a database seeded with plain SQL, then checks
// the JSON they answer and the rows they leave behind. Answers depend on the active store held by
// the core as well as on the tables, so a test that switches store changes what later calls in it
// see. The two product lists are also compared, on a generated catalogue, with slow reference
// queries built here. Deletion and edit tests read the product row back, and the deletion tests
// also watch the sync queue, where a refused deletion must add nothing.
class Catalog : public stocktest::StockTest {
 public:
  using StockTest::batch;
  using StockTest::exec;
  using StockTest::product;

 protected:
  // The second store gives tests somewhere to put rows that the active store must not list or
  // change.
  void SetUp() override {
    StockTest::SetUp();
    exec("INSERT INTO stores (id, name) VALUES ('store-other', 'Other')");
  }
  // The id doubles as the name. The creation time is passed in because the detailed list is
  // ordered by it.
  void productAt(const std::string& id, const std::string& created, const char* store = kStore) {
    exec("INSERT INTO products (id, name, selling_price, store_id, created_at) VALUES (?, ?, 100, ?, ?)",
         Json::array({id, id, store, created}));
  }
  // For tests that care about the batch number, which the inherited batch helper does not take:
  // the expectations below show it numbering batch x2 as B-x2. The row is active, and its creation
  // time also serves as its update time.
  void numberedBatch(const std::string& id, const std::string& product, double quantity, const Json& number, double cost,
                     const std::string& created, const Json& expiry = nullptr) {
    exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
         "created_at, updated_at, store_id) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
         Json::array({id, product, number, expiry, quantity, cost, created, created, kStore}));
  }
  // Seeds used by the case tables.
 public:
  void order(const std::string& id, const std::string& status, int deleted = 0) {
    exec("INSERT INTO purchase_orders (id, status, _deleted, store_id) VALUES (?, ?, ?, ?)",
         Json::array({id, status, deleted, kStore}));
  }
  // Bulk quantity and cost are fixed at small values, since the tests using this look only at
  // which order and product a line joins and whether it is deleted.
  void orderLine(const std::string& id, const std::string& order, const std::string& product, int deleted = 0) {
    exec("INSERT INTO purchase_order_items (id, po_id, product_id, bulk_quantity, units_per_bulk, unit_cost, subtotal, "
         "_deleted, store_id) VALUES (?, ?, ?, 1, 1, 10, 10, ?, ?)",
         Json::array({id, order, product, deleted, kStore}));
  }

 protected:
  // Reads the whole list through the public call and picks one row, so a product the list leaves
  // out comes back as null rather than as a failure.
  Json detailsOf(const std::string& id) {
    for (const Json& row : ok("getProductsWithDetails", Json::array()))
      if (row["id"] == id) return row;
    return Json();
  }
  Json tillRowOf(const std::string& id) {
    for (const Json& row : ok("getProductsWithStock", Json::array()))
      if (row["id"] == id) return row;
    return Json();
  }
  // Counts the queue for all tables together. Comparing it before and after a call shows whether
  // that call queued anything at all.
  long long queued() { return rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"].get<long long>(); }
};

// The two product lists read as plainly as they can be: a grouped pass, correlated lookups
// per product. Faster readings must answer these exact rows, byte for byte.
constexpr const char* kPlainLastCost =
    "(SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.cost_price > 0 "
    "AND (b.batch_number IS NULL OR substr(b.batch_number, 1, 4) <> 'ADJ-') ORDER BY b.created_at DESC, b.rowid DESC "
    "LIMIT 1)";

// Yields a rowid rather than a date, so the outer query can take expiry date and batch number from
// the same batch. The kind text is a condition on the alias b that separates dated from undated
// stock. Creation time and then rowid settle equal expiry dates, which keeps the choice the same
// on each run.
std::string plainFirstBatch(const char* kind) {
  return std::string("(SELECT b.rowid FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND "
                     "b.is_active = 1 AND b.quantity > 0 AND ") +
         kind + " ORDER BY b.expiry_date, b.created_at, b.rowid LIMIT 1)";
}

std::string plainDetails() {
  return std::string("SELECT p.*, c.name AS category_name, coalesce(a.stock_quantity, 0) AS stock_quantity, "
                     "a.cost_weight * 1.0 / a.cost_units AS cost_price, f.expiry_date, f.batch_number, "
                     "au.last_audited_at, ") +
         kPlainLastCost +
         " AS last_bought_price FROM products p LEFT JOIN categories c ON c.id = p.category_id "
         "LEFT JOIN (SELECT product_id, sum(quantity) AS stock_quantity, "
         "sum(CASE WHEN quantity > 0 THEN coalesce(cost_price, 0) * quantity END) AS cost_weight, "
         "sum(CASE WHEN quantity > 0 THEN quantity END) AS cost_units "
         "FROM stock_batches WHERE _deleted = 0 AND is_active = 1 GROUP BY product_id) a ON a.product_id = p.id "
         "LEFT JOIN stock_batches f ON f.rowid = coalesce(" +
         plainFirstBatch("NOT (b.expiry_date IS NULL OR b.expiry_date = '')") + ", " +
         plainFirstBatch("(b.expiry_date IS NULL OR b.expiry_date = '')") +
         ") LEFT JOIN (SELECT product_id, max(reconciled_at) AS last_audited_at FROM stock_audits "
         "WHERE _deleted = 0 AND status = 'reconciled' GROUP BY product_id) au ON au.product_id = p.id "
         "WHERE p._deleted = 0 AND (?1 IS NULL OR p.store_id = ?1) ORDER BY p.created_at DESC, p.rowid DESC";
}

// Parameter 1 is the store and parameter 2 the current day. The comparison is strict, so stock
// expiring that day is out, and a text that date() cannot read gives null and is out too. The cost
// falls back in steps: weighted average of unexpired stock, then last purchase cost, then 0. A
// reorder level that is null, empty or 0 reads as 10. A deleted category loses its name here but
// its id is still returned, unlike in the detailed list, which joins deleted categories as well.
std::string plainStock() {
  return std::string("SELECT p.id, coalesce(p.name, '') AS name, coalesce(p.generic_name, '') AS generic_name, "
                     "coalesce(p.strength, '') AS strength, coalesce(p.selling_price, 0) AS unit_price, "
                     "(SELECT coalesce(sum(quantity), 0) FROM stock_batches b WHERE b.product_id = p.id AND "
                     "b._deleted = 0 AND b.is_active = 1 AND (b.expiry_date IS NULL OR b.expiry_date = '' OR "
                     "date(b.expiry_date) > date(?2))) AS stock, "
                     "CASE WHEN p.reorder_level IS NULL OR p.reorder_level = '' OR p.reorder_level = 0 THEN 10 "
                     "ELSE p.reorder_level END AS reorder_level, "
                     "coalesce((SELECT sum(CASE WHEN quantity > 0 THEN coalesce(cost_price, 0) * quantity END) * 1.0 / "
                     "sum(CASE WHEN quantity > 0 THEN quantity END) FROM stock_batches b WHERE b.product_id = p.id AND "
                     "b._deleted = 0 AND b.is_active = 1 AND (b.expiry_date IS NULL OR b.expiry_date = '' OR "
                     "date(b.expiry_date) > date(?2))), ") +
         kPlainLastCost +
         ", 0) AS cost_price, p.barcode, "
         "(SELECT group_concat(batch_number, ', ' ORDER BY expiry_date IS NULL, expiry_date, created_at) "
         "FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1 AND "
         "(b.expiry_date IS NULL OR b.expiry_date = '' OR date(b.expiry_date) > date(?2))) AS batch_number, "
         "p.category_id, c.name AS category_name FROM products p "
         "LEFT JOIN categories c ON c.id = p.category_id AND c._deleted = 0 "
         "WHERE p._deleted = 0 AND (?1 IS NULL OR p.store_id = ?1) ORDER BY p.name, p.rowid";
}

// Rows as the client receives them, one line each, so a difference names its row.
std::vector<std::string> printed(const Json& rows) {
  std::vector<std::string> lines;
  for (const Json& row : rows) lines.push_back(core::toJsJson(row));
  return lines;
}

// A catalogue with every shape the lists meet: two stores and shared rows, deleted and
// inactive rows, ties in names and dates, missing and empty fields, texts where numbers
// belong, adjustment and free batches, expired, undated and empty-dated stock, fractional
// costs whose sums depend on their order, audits in every state.
void seedVariedCatalogue(Catalog& t, unsigned seed, int products) {
  // The standard fixes the numbers mt19937 gives for a seed but leaves the mapping of its
  // distributions to each library, so a plain remainder is taken instead.
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // True for the lowest draws out of 100: chance(8) holds for 0 to 7.
  auto chance = [&](int percent) { return pick(100) < percent; };
  const Json stores[] = {kStore, "store-other", nullptr};
  // The deleted c2 tells the two lists apart, since only the detailed one shows its name. The id
  // "missing" used below has no row here, so both lists must show a null name for it.
  t.exec("INSERT INTO categories (id, name, _deleted, store_id) VALUES ('c0', 'Tablets', 0, 'store-main'), "
         "('c1', 'syrups', 0, NULL), ('c2', 'old shelf', 1, 'store-main'), ('c3', 'Theirs', 0, 'store-other')");
  const Json categories[] = {"c0", "c1", "c2", "c3", "missing", nullptr};
  // The pick calls further down repeat the length of each of these arrays as a literal. A value
  // added without raising that number could leave the last one undrawn, and a removed value would
  // let the draw run past the end.
  const Json texts[] = {nullptr, "", "a", "B", "b", "500 mg", "Zinc"};
  const Json reorders[] = {nullptr, 0, 10, 4, "", "7", 0.5};
  const Json prices[] = {nullptr, 0, 100, 12.5, "30"};
  const Json expiries[] = {nullptr, "", "2025-03-01", stocktest::kToday, "2026-12-17", "2027-06-30",
                           "2028-01-01T00:00:00.000Z", "2026-12-16T23:59:59.000Z", "not a date"};
  const Json numbers[] = {nullptr, "", "ADJ-1", "ADJ", "adj-2", "PO-1", "PO-2", "B 7"};
  const Json costs[] = {nullptr, 0, 40, 0.1, 0.7, 1.0 / 3, 12.37, -5, 99.99};
  const Json quantities[] = {0, 1, 3, 7, 12, -2, 2.5};
  // The repeated February instant makes equal creation times more frequent, so the rowid
  // tie-breaks are put to use.
  const Json instants[] = {nullptr, "2026-01-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z",
                           "2026-03-01T00:00:00.000Z"};
  // One statement per table: rows are gathered, then inserted together.
  struct Rows {
    std::string sql;
    Json values = Json::array();
    // Takes the row by value because its elements are moved out; the row keeps its size, which the
    // test for the first row relies on.
    void add(Json row) {
      std::string marks;
      for (Json& value : row) {
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(std::move(value));
      }
      // The values gathered so far equal one row's worth only after the first row. With 11 product
      // values, 11 == 11 opens the list with a bracket, and the second row, at 22, gets a comma
      // first.
      sql += std::string(values.size() == row.size() ? " (" : ", (") + marks + ")";
    }
  };
  Rows productRows{"INSERT INTO products (id, name, generic_name, strength, category_id, selling_price, reorder_level, "
                   "barcode, store_id, created_at, _deleted) VALUES"};
  Rows batchRows{"INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
                 "_deleted, created_at, store_id) VALUES"};
  Rows auditRows{"INSERT INTO stock_audits (id, product_id, expected_quantity, actual_quantity, difference, user_id, "
                 "status, reconciled_at, _deleted) VALUES"};
  for (int p = 0; p < products; ++p) {
    std::string id = "p" + std::to_string(p);
    // With 240 products the number runs from 0 to 80, giving 324 possible names in four letters.
    // Some products therefore share a name and others differ only in case, which tests the order
    // by name and then rowid.
    std::string name = std::string(1, "abAB"[pick(4)]) + std::to_string(pick(products / 3 + 1));
    // The active store gets about 80 percent of the products: 70 directly and a third of the other
    // 30. The remainder is split between the other store and products with no store.
    productRows.add(Json::array({id, name, texts[pick(7)], texts[pick(7)], categories[pick(6)], prices[pick(5)],
                                 reorders[pick(7)], chance(50) ? Json("bc" + std::to_string(p)) : Json(nullptr),
                                 stores[chance(70) ? 0 : pick(3)], instants[pick(5)], chance(8) ? 1 : 0}));
    // Draws 0 to 6 batches, so some products have none. Each batch carries the main store even
    // when its product belongs elsewhere, because the lists filter products by store, not batches.
    for (int b = pick(7); b > 0; --b)
      batchRows.add(Json::array({id + "-" + std::to_string(b), id, numbers[pick(8)], expiries[pick(9)],
                                 quantities[pick(7)], costs[pick(9)], chance(85) ? 1 : 0, chance(10) ? 1 : 0,
                                 instants[pick(5)], kStore}));
    // Up to two audits per product. Pending, deleted and undated ones are mixed in, and none of
    // these may supply the last audit date.
    for (int a = pick(3); a > 0; --a)
      auditRows.add(Json::array({id + "-a" + std::to_string(a), id, 1, 1, 0, "u",
                                 chance(70) ? "reconciled" : "pending", instants[pick(5)], chance(15) ? 1 : 0}));
  }
  // Stock of a product that does not exist is never listed.
  batchRows.add(Json::array({"stray", "gone", nullptr, nullptr, 5, 10, 1, 0, nullptr, kStore}));
  // Each table needs at least one gathered row, or its statement would end at VALUES and not
  // parse. Each value is also a bound parameter, which SQLite limits per statement: 240 products
  // with six batches of ten values, plus the stray one, come to 14,410 at most.
  for (Rows* rows : {&productRows, &batchRows, &auditRows}) t.exec(rows->sql, rows->values);
}

TEST_F(Catalog, BothListsAnswerExactlyThePlainReadingOfAVariedCatalogue) {
  // The environment variable replaces the default seed, and the seed is printed so that a failing
  // catalogue can be generated again. Text that is not a number becomes seed 0.
  const char* chosen = std::getenv("TAVIMOR_CATALOG_SEED");
  const unsigned seed = chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : 15u;
  std::printf("catalogue seed %u\n", seed);
  seedVariedCatalogue(*this, seed, 240);
  // A null active store lists the products of all stores, including those with no store. The same
  // value is bound to the reference queries, so both sides filter alike.
  for (const Json& store : {Json(kStore), Json(nullptr)}) {
    ok("setActiveStoreId", Json::array({store}));
    SCOPED_TRACE("active store " + store.dump());
    std::vector<std::string> details = printed(ok("getProductsWithDetails", Json::array()));
    // Guards against an empty or tiny list on both sides, which would make the comparison below
    // pass without proving much.
    ASSERT_GT(details.size(), 100u);
    EXPECT_EQ(details, printed(rows(plainDetails(), Json::array({store}))));
    // The list a home receives as text, put in order by its writer, prints as the values do.
    EXPECT_EQ(core_->answer("getProductsWithDetails", Json::array()).text(),
              core::toJsJson(call("getProductsWithDetails", Json::array())));
    std::vector<std::string> till = printed(ok("getProductsWithStock", Json::array()));
    // The fixture's fixed day is bound here in place of the real date, so the outcome does not
    // change with the day the test runs.
    EXPECT_EQ(till, printed(rows(plainStock(), Json::array({store, stocktest::kToday}))));
  }
}

// Each case has its own product, named after its first batch, so all cases can share one database
// without their stock mixing.
TEST_F(Catalog, ARowTakesItsExpiryFromTheEarliestDatedBatchWithStock) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, double, Json>> batches;  // id, quantity, expiry
    Json expiry;
    Json batchNumber;
  };
  const std::vector<Case> cases = {
      {"expired stock beside a batch without expiry", {{"x1", 5, nullptr}, {"x2", 4, "2026-01-01"}}, "2026-01-01", "B-x2"},
      {"only undated stock", {{"u1", 3, nullptr}}, nullptr, "B-u1"},
      {"an empty expired batch is not read", {{"e1", 0, "2025-01-01"}, {"e2", 2, "2027-05-01"}}, "2027-05-01", "B-e2"},
      {"an empty text counts as undated", {{"t1", 2, ""}, {"t2", 2, "2028-01-01"}}, "2028-01-01", "B-t2"},
      {"no stock at all", {{"z1", 0, "2025-01-01"}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string product = std::string("p-") + std::get<0>(c.batches[0]);
    // The local string hides the inherited method of the same name, hence the explicit this.
    this->product(product);
    // Batches are inserted in the order listed. In the first case the undated batch comes first,
    // so insertion order alone would give the wrong answer.
    for (const auto& [id, quantity, expiry] : c.batches) batch(id, product, quantity, expiry);
    Json row = detailsOf(product);
    EXPECT_EQ(row["expiry_date"], c.expiry) << c.name;
    EXPECT_EQ(row["batch_number"], c.batchNumber) << c.name;
  }
}

TEST_F(Catalog, ARowSumsStockAndCostsOverActiveBatches) {
  product("p1");
  batch("a", "p1", 4, "2026-01-01", "2026-01-01T00:00:00.000Z", 1, 10);  // expired, still counted
  batch("b", "p1", 6, nullptr, "2026-02-01T00:00:00.000Z", 1, 20);
  batch("off", "p1", 100, nullptr, "2026-03-01T00:00:00.000Z", 0, 99);  // inactive
  // The pending audit is the newest of the three, so a plain maximum over all rows would answer
  // July instead of June.
  exec("INSERT INTO stock_audits (id, product_id, expected_quantity, actual_quantity, difference, user_id, status, "
       "reconciled_at) VALUES ('au1', 'p1', 1, 1, 0, 'u', 'reconciled', '2026-05-01T00:00:00.000Z'), "
       "('au2', 'p1', 1, 1, 0, 'u', 'reconciled', '2026-06-01T00:00:00.000Z'), "
       "('au3', 'p1', 1, 1, 0, 'u', 'pending', '2026-07-01T00:00:00.000Z')");
  exec("INSERT INTO categories (id, name, _deleted) VALUES ('gone', 'old shelf', 1)");
  exec("UPDATE products SET category_id = 'gone' WHERE id = 'p1'");
  Json row = detailsOf("p1");
  // 4 expired plus 6 undated. The 100 in the inactive batch count neither here nor in the cost
  // below, which is 160 / 10 = 16.
  EXPECT_EQ(row["stock_quantity"], 10);
  EXPECT_DOUBLE_EQ(row["cost_price"].get<double>(), (4 * 10 + 6 * 20) / 10.0);
  EXPECT_EQ(row["last_audited_at"], "2026-06-01T00:00:00.000Z");
  EXPECT_EQ(row["category_name"], "old shelf");  // joined even when deleted
  EXPECT_EQ(row["name"], "p1");

  product("empty");
  // Without stock there is nothing to weigh, so the cost is null, meaning unknown, while the
  // quantity is a real 0.
  EXPECT_TRUE(detailsOf("empty")["cost_price"].is_null());
  EXPECT_EQ(detailsOf("empty")["stock_quantity"], 0);
}

TEST_F(Catalog, TheLastPurchaseCostSkipsAdjustmentsAndFreeStock) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, Json, double, const char*>> batches;  // id, number, cost, created
    double cost;
  };
  // In the second case the two newer batches are both passed over, one for its ADJ- prefix and one
  // for its zero cost, so the answer goes back to the January price of 30.
  const std::vector<Case> cases = {
      {"newest bought batch", {{"a", "PO-1", 30, "2026-01-01"}, {"b", "PO-2", 35, "2026-02-01"}}, 35},
      {"adjustment and free batches ignored",
       {{"c", "PO-1", 30, "2026-01-01"}, {"d", "ADJ-2026-02-01", 50, "2026-02-01"}, {"e", "PO-3", 0, "2026-03-01"}}, 30},
      {"a number without a hyphen is not an adjustment", {{"f", "ADJUSTED", 12, "2026-01-01"}}, 12},
      {"a batch without a number counts", {{"g", nullptr, 7, "2026-01-01"}}, 7},
      {"only adjustment and free batches", {{"h", "ADJ-1", 40, "2026-01-01"}, {"i", "PO-9", 0, "2026-02-01"}}, 0},
  };
  for (const auto& c : cases) {
    std::string product = std::string("p-") + std::get<0>(c.batches[0]);
    this->product(product);
    for (const auto& [id, number, cost, created] : c.batches) numberedBatch(id, product, 1, number, cost, created);
    EXPECT_EQ(ok("getLastPurchaseCost", Json::array({product})), c.cost) << c.name;
    Json shown = detailsOf(product)["last_bought_price"];
    // The two readings differ when no batch qualifies: the lookup answers 0 and the list shows
    // null. The case table holds the lookup's value, so 0 stands for null here.
    if (c.cost == 0) EXPECT_TRUE(shown.is_null()) << c.name;
    else EXPECT_EQ(shown, c.cost) << c.name;
  }
}

// The two products that must be left out have the latest dates, so either would come first if its
// filter failed.
TEST_F(Catalog, RowsAreTheActiveStoresLiveProductsNewestFirst) {
  productAt("older", "2026-01-01T00:00:00.000Z");
  productAt("newer", "2026-03-01T00:00:00.000Z");
  productAt("elsewhere", "2026-04-01T00:00:00.000Z", "store-other");
  productAt("removed", "2026-05-01T00:00:00.000Z");
  exec("UPDATE products SET _deleted = 1 WHERE id = 'removed'");
  Json rows = ok("getProductsWithDetails", Json::array());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "newer");
  EXPECT_EQ(rows[1]["id"], "older");

  // With no active store the other store's product joins the list, making three; the deleted one
  // still stays out.
  ok("setActiveStoreId", Json::array({nullptr}));
  EXPECT_EQ(ok("getProductsWithDetails", Json::array()).size(), 3u);
}

TEST_F(Catalog, TheTillListCountsOnlyActiveUnexpiredBatches) {
  exec("INSERT INTO categories (id, name, _deleted) VALUES ('live', 'tablets', 0), ('dead', 'old', 1)");
  product("p1", "bravo");
  // Sets the fields that the till list replaces: a reorder level of 0 must read as 10 and a null
  // generic name as an empty text.
  exec("UPDATE products SET reorder_level = 0, category_id = 'live', generic_name = NULL WHERE id = 'p1'");
  batch("b1", "p1", 5, "2027-01-01", "2026-01-01T00:00:00.000Z", 1, 10);
  batch("b2", "p1", 3, nullptr, "2026-01-02T00:00:00.000Z", 1, 20);
  batch("b3", "p1", 9, stocktest::kToday, "2026-01-03T00:00:00.000Z", 1, 99);  // expires today: not sellable
  batch("b4", "p1", 0, "2027-06-01", "2026-01-04T00:00:00.000Z", 1, 5);
  product("p2", "alpha");
  exec("UPDATE products SET reorder_level = 4, category_id = 'dead' WHERE id = 'p2'");
  numberedBatch("old", "p2", 3, "PO-1", 12, "2026-01-01", "2026-01-01");  // expired: only the last cost remains

  Json list = ok("getProductsWithStock", Json::array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "p2");  // by name
  Json bravo = tillRowOf("p1");
  // 5 + 3. The 9 expiring today are left out and b4 holds nothing.
  EXPECT_EQ(bravo["stock"], 8);
  EXPECT_EQ(bravo["reorder_level"], 10);
  EXPECT_EQ(bravo["generic_name"], "");
  EXPECT_EQ(bravo["strength"], "");
  EXPECT_EQ(bravo["unit_price"], 100);
  // (50 + 60) / 8 = 13.75. The empty batch b4 has no weight, so its cost of 5 does not matter.
  EXPECT_DOUBLE_EQ(bravo["cost_price"].get<double>(), (5 * 10 + 3 * 20) / 8.0);
  // Ordered by expiry with undated batches last. The empty b4 is still named, since this text
  // depends on being active and unexpired, not on quantity.
  EXPECT_EQ(bravo["batch_number"], "B-b1, B-b4, B-b2");
  EXPECT_EQ(bravo["category_name"], "tablets");
  Json alpha = tillRowOf("p2");
  EXPECT_EQ(alpha["stock"], 0);
  EXPECT_EQ(alpha["reorder_level"], 4);
  // The only batch is expired, so there is no average to show and the last purchase cost of 12
  // takes its place.
  EXPECT_EQ(alpha["cost_price"], 12);
  EXPECT_TRUE(alpha["category_name"].is_null());
}

TEST_F(Catalog, TheTillListNarrowsToTheIdsGiven) {
  product("p1");
  product("p2");
  product("p3");
  batch("b1", "p1", 5, "2027-01-01", "2026-01-01T00:00:00.000Z", 1, 10);
  batch("b2", "p2", 7, "2027-01-01", "2026-01-01T00:00:00.000Z", 1, 10);
  exec("UPDATE products SET _deleted = 1 WHERE id = 'p3'");

  Json narrowed = ok("getProductsWithStock", Json::array({Json::array({"p2", "p3", "nope"})}));
  ASSERT_EQ(narrowed.size(), 1u);  // deleted and unknown products are left out
  // Narrowing must not alter a row: it has to equal the one in the full list.
  EXPECT_EQ(narrowed[0], tillRowOf("p2"));
  // An empty array asks for no products and gets none, while null means no narrowing and gives
  // both live ones. A bare string, or an id that is an object, is refused rather than read as no
  // filter.
  EXPECT_EQ(ok("getProductsWithStock", Json::array({Json::array()})), Json::array());
  EXPECT_EQ(ok("getProductsWithStock", Json::array({nullptr})).size(), 2u);
  EXPECT_EQ(call("getProductsWithStock", Json::array({"p1"}))["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(call("getProductsWithStock", Json::array({Json::array({Json::object()})}))["code"], "INVALID_ARGUMENT");
}

TEST_F(Catalog, LookupsAnswerByNameInAnyCase) {
  exec("INSERT INTO categories (id, name, store_id, created_at) VALUES "
       "('shared', 'vitamins', NULL, '2026-01-01'), ('own', 'Vitamins', 'store-main', '2026-02-01'), "
       "('theirs', 'syrups', 'store-other', '2026-01-01')");
  exec("INSERT INTO categories (id, name, store_id, _deleted) VALUES ('gone', 'drops', 'store-main', 1)");
  // Two visible categories match. The store's own one must win although the shared one is older
  // and was inserted first.
  EXPECT_EQ(ok("getCategoryByName", Json::array({"VITAMINS"})), "own");
  EXPECT_TRUE(ok("getCategoryByName", Json::array({"syrups"})).is_null());
  EXPECT_TRUE(ok("getCategoryByName", Json::array({"drops"})).is_null());

  exec("INSERT INTO suppliers (id, name, store_id) VALUES ('s1', 'Acme Pharma', 'store-main'), "
       "('s2', 'Zeta', 'store-other'), ('s3', 'Beta', 'store-main')");
  EXPECT_EQ(ok("getSupplierByName", Json::array({"acme pharma"})), "s1");
  EXPECT_TRUE(ok("getSupplierByName", Json::array({"zeta"})).is_null());
  EXPECT_EQ(ok("getSupplierNames", Json::array()), Json::array({"Acme Pharma", "Beta"}));

  product("p1");
  // The product is deleted before the lookup, which must still describe it. Only an unknown id
  // gives null.
  exec("UPDATE products SET generic_name = 'g', dosage_form = 'tablet', _deleted = 1 WHERE id = 'p1'");
  EXPECT_EQ(ok("getProductBasicInfo", Json::array({"p1"})), (Json{{"name", "p1"}, {"generic_name", "g"}, {"dosage_form", "tablet"}}));
  EXPECT_TRUE(ok("getProductBasicInfo", Json::array({"nope"})).is_null());
}

TEST_F(Catalog, TheAverageCostIsWeightedOverBatchesWithStock) {
  product("p1");
  batch("a", "p1", 2, nullptr, "2026-01-01T00:00:00.000Z", 1, 10);
  batch("b", "p1", 6, nullptr, "2026-01-02T00:00:00.000Z", 1, 30);
  batch("c", "p1", 0, nullptr, "2026-01-03T00:00:00.000Z", 1, 500);
  // (2 × 10 + 6 × 30) / 8 = 25. The empty batch at 500 adds no weight.
  EXPECT_DOUBLE_EQ(ok("getAverageCostPrice", Json::array({"p1"})).get<double>(), 25);
  product("p2");
  EXPECT_TRUE(ok("getAverageCostPrice", Json::array({"p2"})).is_null());
}

// The orders cover each way of being left out: a deleted order, a deleted line, and the received
// and cancelled statuses.
TEST_F(Catalog, BlockersCountStockAndDistinctOpenOrders) {
  product("p1");
  batch("expired", "p1", 3, "2025-01-01");
  batch("short", "p1", 0);
  exec("UPDATE stock_batches SET quantity = -2 WHERE id = 'short'");
  batch("inactive", "p1", 50, nullptr, "2026-01-01T00:00:00.000Z", 0);
  order("o1", "pending");
  orderLine("l1", "o1", "p1");
  orderLine("l2", "o1", "p1");  // same order twice
  order("o2", "partially_received");
  orderLine("l3", "o2", "p1");
  order("o3", "sent", 1);  // deleted order
  orderLine("l4", "o3", "p1");
  order("o4", "sent");
  orderLine("l5", "o4", "p1", 1);  // deleted line
  order("o5", "received");
  orderLine("l6", "o5", "p1");
  order("o6", "cancelled");
  orderLine("l7", "o6", "p1");
  Json blockers = ok("getProductDeletionBlockers", Json::array({"p1"}));
  // 3 expired plus 2 for the batch at -2. A negative quantity counts by its size, as a plain sum
  // would give 1 and let opposite quantities cancel out. The inactive 50 are not counted.
  EXPECT_EQ(blockers["stockOnHand"], 5);
  // Only o1 and o2 count. Order o1 has two lines for the product but is one order, so counting
  // lines would give 3.
  EXPECT_EQ(blockers["openPurchaseOrders"], 2);
}

TEST_F(Catalog, DeletionIsRefusedWhileSomethingDependsOnTheProduct) {
  struct Case {
    const char* name;
    // A test body belongs to a class derived from Catalog, and C++ does not let it reach protected
    // members through a Catalog reference. The helpers that seeds call must therefore be public.
    std::function<void(Catalog&)> seed;
    const char* code;
    const char* sentence;
  };
  // One and two orders are separate cases because the sentence changes its wording from order and
  // it to orders and them.
  const std::vector<Case> cases = {
      {"stock in an expired batch", [](Catalog& t) { t.batch("s1", "p", 4, "2025-01-01"); }, "PRODUCT_HAS_STOCK",
       "This product still has 4 in stock. Clear or write off the stock before deleting it."},
      {"one open order", [](Catalog& t) { t.order("o1", "sent"); t.orderLine("l1", "o1", "p"); },
       "PRODUCT_ON_OPEN_ORDERS", "This product is on 1 open purchase order. Receive or cancel it before deleting it."},
      {"two open orders",
       [](Catalog& t) {
         t.order("o1", "pending");
         t.orderLine("l1", "o1", "p");
         t.order("o2", "sent");
         t.orderLine("l2", "o2", "p");
       },
       "PRODUCT_ON_OPEN_ORDERS", "This product is on 2 open purchase orders. Receive or cancel them before deleting it."},
  };
  for (const auto& c : cases) {
    // The cases reuse the ids p, o1 and l1, so rows of the previous case have to be gone before
    // the next is seeded.
    exec("DELETE FROM products");
    exec("DELETE FROM stock_batches");
    exec("DELETE FROM stock_movements");
    exec("DELETE FROM purchase_orders");
    exec("DELETE FROM purchase_order_items");
    product("p");
    c.seed(*this);
    // The sync queue is not cleared between cases, so the count is taken after seeding and
    // compared rather than expected to be 0.
    long long before = queued();
    Json answer = call("deleteProduct", Json::array({"p"}));
    EXPECT_EQ(answer["code"], c.code) << c.name;
    EXPECT_EQ(answer["error"], c.sentence) << c.name;
    EXPECT_EQ(row("products", "p")["_deleted"], 0) << c.name;
    EXPECT_EQ(queued(), before) << c.name;
  }
}

// The answer to the blockers call reserves nothing, so deletion has to count again itself.
TEST_F(Catalog, DeletionRechecksWhatChangedSinceTheDialogLooked) {
  product("p1");
  Json seen = ok("getProductDeletionBlockers", Json::array({"p1"}));
  EXPECT_EQ(seen["stockOnHand"], 0);
  batch("late", "p1", 2);  // stock arrives while the dialog is open
  EXPECT_EQ(call("deleteProduct", Json::array({"p1"}))["code"], "PRODUCT_HAS_STOCK");
  // Bringing the quantity to 0 is enough; the batch row itself may remain.
  exec("UPDATE stock_batches SET quantity = 0 WHERE id = 'late'");
  ok("deleteProduct", Json::array({"p1"}));
  EXPECT_EQ(row("products", "p1")["_deleted"], 1);
  // One entry in total: the successful deletion queued its change and the refused attempt left
  // none.
  EXPECT_EQ(queueFor("p1").size(), 1u);
}

TEST_F(Catalog, DeletingAMissingOrForeignProductIsRefused) {
  EXPECT_EQ(call("deleteProduct", Json::array({"nope"}))["code"], "PRODUCT_NOT_FOUND");
  product("theirs", "", "store-other");
  Json answer = call("deleteProduct", Json::array({"theirs"}));
  // A product of another store gets its own code, distinct from a missing one, and stays live with
  // nothing queued.
  EXPECT_EQ(answer["code"], "OTHER_STORE_RECORD");
  EXPECT_EQ(row("products", "theirs")["_deleted"], 0);
  EXPECT_EQ(queued(), 0);
}

// The steps build on each other: each edit starts from the row the previous one left.
TEST_F(Catalog, AQuickEditWritesOnlyTheFieldsGiven) {
  product("p1");
  // The category id c0 has no row in this test. It serves only as a value that a price edit must
  // leave alone.
  exec("UPDATE products SET reorder_level = 7, category_id = 'c0' WHERE id = 'p1'");
  exec("INSERT INTO categories (id, name, store_id) VALUES ('c1', 'analgesics', 'store-main')");

  ok("quickEditProduct", Json::array({"p1", {{"sellingPrice", 250.5}}}));
  Json after = row("products", "p1");
  EXPECT_EQ(after["selling_price"], 250.5);
  EXPECT_EQ(after["reorder_level"], 7);
  EXPECT_EQ(after["category_id"], "c0");

  ok("quickEditProduct", Json::array({"p1", {{"category", "  ANALGESICS "}}}));
  EXPECT_EQ(row("products", "p1")["category_id"], "c1");  // differs only in case: reused

  // No category has this name, so the edit creates one, stored in lower case, active and owned by
  // the active store, and links the product to it.
  ok("quickEditProduct", Json::array({"p1", {{"category", "Cough Syrups"}, {"reorderLevel", 3}}}));
  after = row("products", "p1");
  EXPECT_EQ(after["reorder_level"], 3);
  Json created = row("categories", after["category_id"].get<std::string>());
  EXPECT_EQ(created["name"], "cough syrups");
  EXPECT_EQ(created["is_active"], 1);
  EXPECT_EQ(created["store_id"], kStore);
  EXPECT_FALSE(created["created_at"].is_null());

  // A name of spaces only clears the category instead of creating one with an empty name.
  ok("quickEditProduct", Json::array({"p1", {{"category", "   "}}}));
  EXPECT_TRUE(row("products", "p1")["category_id"].is_null());
}

TEST_F(Catalog, AQuickEditRefusesValuesThatAreNotNumbers) {
  product("p1");
  struct Case {
    Json fields;
    const char* sentence;
  };
  // Numbers sent as text are refused, not converted. A fraction is refused for the reorder level
  // only; the test above saves a price of 250.5.
  const std::vector<Case> cases = {
      {{{"sellingPrice", "12"}}, "The selling price must be a number."},
      {{{"reorderLevel", 2.5}}, "The reorder level must be a whole number."},
      {{{"reorderLevel", "3"}}, "The reorder level must be a whole number."},
  };
  for (const auto& c : cases) {
    Json answer = call("quickEditProduct", Json::array({"p1", c.fields}));
    EXPECT_EQ(answer["code"], "INVALID_ARGUMENT") << c.fields.dump();
    EXPECT_EQ(answer["error"], c.sentence) << c.fields.dump();
  }
  EXPECT_EQ(call("quickEditProduct", Json::array({"nope", {{"sellingPrice", 1}}}))["code"], "PRODUCT_NOT_FOUND");
  // The price is still the one the product was created with, so the refused edits wrote nothing to
  // it.
  EXPECT_EQ(row("products", "p1")["selling_price"], 100);
}

// The category_id field carries what was typed, a name and not an id, and saving looks it up
// regardless of case.
TEST_F(Catalog, SavingTheFormResolvesTheCategoryName) {
  exec("INSERT INTO categories (id, name, store_id) VALUES ('c1', 'vitamins', 'store-main')");
  std::string id = ok("saveProduct", Json::array({{{"name", "Vitamin C"}, {"category_id", "Vitamins"}, {"selling_price", 5}}}));
  Json saved = row("products", id);
  EXPECT_EQ(saved["category_id"], "c1");
  EXPECT_EQ(saved["store_id"], kStore);

  // A given id makes this an update, which answers the same id. The empty category text clears the
  // link.
  EXPECT_EQ(ok("saveProduct", Json::array({{{"id", id}, {"category_id", ""}, {"selling_price", 6}}})), id);
  saved = row("products", id);
  EXPECT_TRUE(saved["category_id"].is_null());
  EXPECT_EQ(saved["selling_price"], 6);
  // The second save sent no name, so this shows both that names are stored in lower case and that
  // an omitted field keeps its value.
  EXPECT_EQ(saved["name"], "vitamin c");
}

}  // namespace
