// What a fixed set of pulled pages leaves behind, byte for byte: every row of every table the
// run wrote or changed (bookkeeping included) and every answer, with the clock and the id
// source held fixed, against a recorded file. The pull's apply path is tuned for speed; this
// proves the tuning changed nothing the till, a report or the next push reads.
//
// The pages mix what the apply path decides row by row: new and existing rows, queued edits
// that protect a row and quantity-only batch edits that do not, movements before and after
// their batch, a movement moved to another batch, deletions, flags, nested values, unknown
// columns and tables, bookkeeping names, rows without an id, ids that JSON text must escape,
// orphans, a UNIQUE collision, a number too large to keep, and a local category of the same
// name as a pulled one.
//
// To record the file again after a deliberate change of what is stored, run the test with
// PULL_PIN_OUT set to the file to write, and review the difference.
#include "golden_support.h"
#include "stock_fixture.h"

namespace {

using core::Json;
using stocktest::kStore;

constexpr const char* kT1 = "2026-12-01T10:00:00.000Z";
constexpr const char* kT2 = "2026-12-01T10:00:01.000Z";
constexpr const char* kT3 = "2026-12-01T10:00:02.000Z";

Json pulledProduct(const std::string& id, const std::string& name, const std::string& updated, Json extra = Json::object()) {
  Json row{{"id", id}, {"name", name}, {"selling_price", 10}, {"store_id", kStore}, {"updated_at", updated},
           {"_version", 2}, {"_deleted", false}};
  for (auto& [key, value] : extra.items()) row[key] = value;
  return row;
}

Json pulledBatch(const std::string& id, const std::string& productId, double quantity, const std::string& updated) {
  return Json{{"id", id}, {"product_id", productId}, {"batch_number", "B-" + id}, {"expiry_date", "2027-06-01"},
              {"quantity", quantity}, {"cost_price", 40}, {"is_active", 1}, {"store_id", kStore},
              {"updated_at", updated}, {"_version", 3}, {"_deleted", 0}};
}

Json pulledMovement(const std::string& id, const std::string& batchId, const std::string& productId, double quantity,
              const std::string& updated, bool deleted = false) {
  return Json{{"id", id}, {"stock_batch_id", batchId}, {"product_id", productId}, {"movement_type", "purchase"},
              {"quantity", quantity}, {"store_id", kStore}, {"updated_at", updated}, {"_version", 1},
              {"_deleted", deleted}};
}

Json page(Json changes, Json hasMore, const std::string& stamp = kT3) {
  return Json{{"changes", std::move(changes)}, {"server_timestamp", stamp}, {"has_more", std::move(hasMore)}};
}

class PullPin : public stocktest::StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    core_.reset();
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)),
                                         coretest::seededEnvironment(clock_));
    ok("setActiveStoreId", Json::array({kStore}));
    ok("setCurrentUser", Json::array({"cashier-1"}));
  }

  void queue(const std::string& table, const std::string& id, const std::string& operation, const Json& payload) {
    exec("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) VALUES (?, ?, ?, ?, ?)",
         Json::array({table, id, operation, payload.dump(), kT1}));
  }

  // Every table's rows, in storage order. Tables without a rowid are totals that triggers keep.
  Json everything() {
    Json all = Json::object();
    for (const Json& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "AND sql NOT LIKE '%WITHOUT ROWID%' ORDER BY name"))
      all[table["name"].get<std::string>()] = rows("SELECT * FROM \"" + table["name"].get<std::string>() + "\" ORDER BY rowid");
    return all;
  }
};

TEST_F(PullPin, FixedPagesStoreExactlyTheRecordedRows) {
  // The store as the till holds it before the run.
  exec("INSERT INTO stores (id, name, store_slug) VALUES ('store-other', 'Other', 'taken-slug')");
  for (int i = 1; i <= 6; ++i) product("p-" + std::to_string(i), "Local " + std::to_string(i));
  product("p-\"odd\\ \u00fc", "Local odd");  // an id that JSON text must escape
  batch("b-1", "p-1", 10);
  batch("b-2", "p-2", 4);
  batch("b-3", "p-3", 7);
  batch("b-4", "p-4", 2);
  // Queued here and not pushed yet: p-2's edit protects it; b-2's quantity-only edit does not;
  // b-3's name edit does.
  queue("products", "p-2", "UPDATE", {{"name", "Edited here"}});
  queue("stock_batches", "b-2", "UPDATE", {{"id", "b-2"}, {"quantity", 3}, {"updated_at", kT1}});
  queue("stock_batches", "b-3", "UPDATE", {{"batch_number", "Mine"}});
  // A category made here under a name the cloud already holds, and a product pointing at it.
  exec("INSERT INTO categories (id, name, store_id, _synced) VALUES ('cat-local', ' Drinks ', ?, 0)", Json::array({kStore}));
  queue("categories", "cat-local", "INSERT", {{"id", "cat-local"}, {"name", " Drinks "}});
  exec("UPDATE products SET category_id = 'cat-local' WHERE id = 'p-6'");
  Json before = everything();

  Json returnRow{{"id", "r-1"}, {"sale_id", "s-1"}, {"user_id", "u-1"}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  auto returnLine = [](const std::string& id, const std::string& ret) {
    return Json{{"id", id}, {"return_id", ret}, {"product_id", "p-1"}, {"quantity", 1}, {"unit_price", 1},
                {"subtotal", 1}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}};
  };
  const std::vector<Json> answers{
      page({{"return_items", {returnLine("ri-1", "r-1"), returnLine("ri-orphan", "r-missing")}},
            {"products",
             {pulledProduct("p-1", "Pulled 1", kT1, {{"requires_prescription", true}, {"description", {{"note", "nested"}}}}),
              pulledProduct("p-2", "Pulled 2", kT1), pulledProduct("p-3", "Gone", kT1, {{"_deleted", true}}),
              pulledProduct("p-new", "New", kT1, {{"not_a_column", 5}, {"is_active", false}}),
              Json{{"name", "no id"}, {"updated_at", kT1}}, pulledProduct("p-big", "Too big", kT1, {{"reorder_level", 9007199254740993}}),
              pulledProduct("p-\"odd\\ \u00fc", "Pulled odd", kT1), pulledProduct("n-\"odd\\\t", "New odd", kT1),
              pulledProduct("p-7", "Seven", kT2)}},
            {"stock_movements",
             {pulledMovement("m-new", "b-new", "p-new", 6, kT1), pulledMovement("m-1", "b-1", "p-1", 3, kT1),
              pulledMovement("m-late", "b-late", "p-1", 5, kT1), pulledMovement("m-gone", "b-1", "p-1", 9, kT1, true),
              pulledMovement("in-b-4", "b-1", "p-4", 2, kT1)}},
            {"stock_batches",
             {pulledBatch("b-1", "p-1", 999, kT1), pulledBatch("b-2", "p-2", 999, kT1), pulledBatch("b-3", "p-3", 999, kT1),
              pulledBatch("b-new", "p-new", 999, kT1)}},
            {"returns", {returnRow}},
            {"stores", {{{"id", "store-dup"}, {"name", "Dup"}, {"store_slug", "taken-slug"}, {"updated_at", kT1}, {"_version", 1}}}},
            {"categories", {{{"id", "cat-cloud"}, {"name", "drinks"}, {"store_id", kStore}, {"updated_at", kT1}, {"_version", 1}, {"_deleted", 0}}}},
            {"no_such_table", {{{"id", "x-1"}}}},
            {"_sync_queue", {{{"id", "q-1"}}}},
            {"feedback", {{{"id", "f-1"}}}},
            {"suppliers", "not a list"}},
           {{"products", true}, {"stock_movements", true}, {"stock_batches", false}, {"returns", false},
            {"return_items", false}, {"stores", false}, {"categories", false}}, kT3),
      page({{"products", {pulledProduct("p-8", "Eight", kT3), pulledProduct("p-2", "Pulled again", kT3)}},
            {"stock_movements", {pulledMovement("m-2", "b-2", "p-2", 1, kT3)}},
            {"stock_batches", {pulledBatch("b-late", "p-1", 999, kT3)}}},
           {{"products", false}, {"stock_movements", false}, {"stock_batches", false}}),
  };

  Json calls = Json::array();
  Json begun = call("beginPull", Json::array({{{"id", "run-1"}, {"storeId", kStore}}, Json::object()}));
  calls.push_back(begun);
  Json state = begun["result"]["state"];
  for (const Json& answer : answers) {
    clock_.advance(1000);
    Json applied = call("applyPullPage", Json::array({state, answer}));
    calls.push_back(applied);
    ASSERT_FALSE(applied.contains("error")) << applied.dump();
    state = applied["result"]["state"];
  }
  calls.push_back(call("finishPull", Json::array({state})));

  // Only what the run wrote, changed or removed: a row the set-up left as it was is not repeated.
  Json after = everything();
  Json changed = Json::object();
  const Json written = coretest::changedRows(before, after), removed = coretest::changedRows(after, before);
  for (auto& [table, rows] : written.items()) changed[table]["now"] = rows;
  for (auto& [table, rows] : removed.items()) changed[table]["before"] = rows;
  coretest::expectRecorded(calls, changed, "pull_pin.json", "PULL_PIN_OUT");
}

}  // namespace
