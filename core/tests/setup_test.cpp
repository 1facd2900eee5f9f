// Setting a device up as a store's till: the rows each set-up writes, what they refuse, the
// wipe before a move to another store, and the draft check the move asks about.
#include "setup/reset.h"
#include "util/ids.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using core::Json;

// Seven characters of prefix and 53 of filler make 60, the full length of a bcrypt hash. The
// length matters: the refusal table below sends the same prefix with a short tail and expects
// PIN_NOT_HASHED.
const std::string kHash = "$2b$10$" + std::string(53, 'a');
const std::string kNow = "2026-12-16T07:25:40.123Z";  // the fixed clock of the test core

// Shared ground for the set-up, draft and wipe tests: a database with its stores emptied, an
// administrator to send, and a snapshot to compare. Wipe derives from it, so a change to SetUp()
// reaches those tests too.
class Setup : public coretest::CoreOnFile {
 protected:
  // A device that has never been set up: no store, no user.
  void SetUp() override {
    // The base set-up runs first, so a store it may have put in is gone before the test body
    // starts.
    CoreOnFile::SetUp();
    exec("DELETE FROM stores");
  }
  // Builds a fresh object on each call, so a test may change or erase fields freely. A null id
  // leaves the key out altogether, which is how the local set-up is called; an empty string stays
  // in as an empty id, which is a different refusal case.
  static Json admin(Json id = "cloud-user-1") {
    Json fields{{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "ada"}, {"email", "ada@shop.test"}, {"pin", kHash}};
    if (!id.is_null()) fields["id"] = id;
    return fields;
  }
  // Reads the first column of the first row whatever its name, so the query must return at least
  // one row with an integer in front. A bare count(*) always does, even on an empty table.
  int64_t count(const std::string& sql) { return rows(sql)[0].begin().value().get<int64_t>(); }
  // Everything a refused set-up must leave as it was.
  Json snapshot() {
    // Each query is ordered by its key, so two snapshots differ only when the rows do. For
    // system_configs just key and value are compared; a change in another column of that table
    // would pass unseen.
    return Json{rows("SELECT * FROM stores ORDER BY id"), rows("SELECT * FROM users ORDER BY id"),
                rows("SELECT * FROM _sync_queue ORDER BY id"), rows("SELECT * FROM audit_logs ORDER BY id"),
                rows("SELECT key, value FROM system_configs ORDER BY key")};
  }
};

// ---- new business ----

TEST_F(Setup, NewBusinessWritesTheCloudStoreAndAdministratorAsSyncedRowsWithNoQueueOrAudit) {
  // Ids may come from the cloud as numbers; they are stored as text.
  Json answer = ok("writeNewBusinessSetup", Json::array({{{"id", 42}, {"name", "Tavim Health"}}, admin(7)}));
  EXPECT_EQ(answer, (Json{{"storeId", "42"}, {"userId", "7"}}));

  // _synced is 1 here and the queue is checked to be empty below. The two belong together: the
  // local set-up stores 0 and queues its rows instead.
  Json store = rows("SELECT id, name, is_initialized, created_at, updated_at, _synced, auto_sync_enabled, "
                    "auto_sync_interval, _deleted FROM stores")[0];
  EXPECT_EQ(store, (Json{{"id", "42"}, {"name", "Tavim Health"}, {"is_initialized", 1}, {"created_at", kNow},
                         {"updated_at", kNow}, {"_synced", 1}, {"auto_sync_enabled", 1}, {"auto_sync_interval", 30},
                         {"_deleted", 0}}));
  // role, store_id and is_active are not among the fields sent; the set-up fills them in. store_id
  // must be the text "42", the same form as the store's own id, or the user would not match its
  // store.
  Json user = rows("SELECT id, first_name, last_name, username, email, pin, role, store_id, is_active, created_at, "
                   "updated_at, _synced FROM users")[0];
  EXPECT_EQ(user, (Json{{"id", "7"}, {"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "ada"},
                        {"email", "ada@shop.test"}, {"pin", kHash}, {"role", "admin"}, {"store_id", "42"},
                        {"is_active", 1}, {"created_at", kNow}, {"updated_at", kNow}, {"_synced", 1}}));
  EXPECT_EQ(count("SELECT count(*) FROM _sync_queue"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_logs"), 0);
  // The device now counts as having held a real user.
  EXPECT_EQ(count("SELECT count(*) FROM system_configs WHERE key = 'tavimor_device_held_user'"), 1);
}

// Both forms go through one database: the first sale of the name "ada" stays in users while the
// store is deleted in between, so the second administrator needs its own id and username. The
// final count of 2 is one row from the missing key and one from the empty string.
TEST_F(Setup, NewBusinessStoresAnEmptyOrMissingEmailAsNull) {
  Json without = admin();
  without.erase("email");
  ok("writeNewBusinessSetup", Json::array({{{"id", "s1"}, {"name", "One"}}, without}));
  Json empty = admin("cloud-user-2");
  empty["email"] = "";
  empty["username"] = "bola";
  exec("DELETE FROM stores");
  ok("writeNewBusinessSetup", Json::array({{{"id", "s2"}, {"name", "Two"}}, empty}));
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE email IS NULL"), 2);
}

TEST_F(Setup, RefusedSetupsLeaveTheDatabaseUnchanged) {
  // These rows exist to be collided with. A new business may not reuse 'taken-store', while the
  // local set-up accepts it as an existing shop and then fails on the username 'old'.
  exec("INSERT INTO stores (id, name) VALUES ('taken-store', 'Old')");
  exec("INSERT INTO users (id, username, pin, store_id) VALUES ('taken-user', 'old', ?, 'taken-store')", Json::array({kHash}));
  const Json good_store{{"id", "s-new"}, {"name", "New"}};
  // A null value erases the key instead of storing null, so "PIN missing" really sends no pin
  // field.
  auto withAdmin = [](const char* key, Json value) {
    Json fields = admin();
    if (value.is_null()) fields.erase(key);
    else fields[key] = value;
    return fields;
  };
  // A null code means that an error is required but its code is not checked, as for the refusal
  // that comes from the database itself. The store is Json rather than a fixed shape so that a
  // case can send a plain string.
  struct Case {
    const char* what;
    const char* op;
    Json store;
    Json admin;
    const char* code;
  };
  // Each case breaks one rule and keeps the rest valid, so the expected code points at that rule.
  // A missing PIN is reported as PIN_NOT_HASHED, not as INVALID_ARGUMENT like the other missing
  // fields.
  const Case cases[] = {
      {"store id missing", "writeNewBusinessSetup", {{"name", "New"}}, admin(), "INVALID_ARGUMENT"},
      {"store id empty", "writeNewBusinessSetup", {{"id", ""}, {"name", "New"}}, admin(), "INVALID_ARGUMENT"},
      {"store name missing", "writeNewBusinessSetup", {{"id", "s-new"}}, admin(), "INVALID_ARGUMENT"},
      {"store name empty", "writeNewBusinessSetup", {{"id", "s-new"}, {"name", ""}}, admin(), "INVALID_ARGUMENT"},
      {"store not an object", "writeNewBusinessSetup", "s-new", admin(), "INVALID_ARGUMENT"},
      {"user id missing", "writeNewBusinessSetup", good_store, admin(nullptr), "INVALID_ARGUMENT"},
      {"user id empty", "writeNewBusinessSetup", good_store, admin(""), "INVALID_ARGUMENT"},
      {"user id an object", "writeNewBusinessSetup", good_store, admin(Json::object()), "INVALID_ARGUMENT"},
      {"username empty", "writeNewBusinessSetup", good_store, withAdmin("username", ""), "INVALID_ARGUMENT"},
      {"PIN as digits", "writeNewBusinessSetup", good_store, withAdmin("pin", "1234"), "PIN_NOT_HASHED"},
      {"PIN a short hash", "writeNewBusinessSetup", good_store, withAdmin("pin", "$2b$10$short"), "PIN_NOT_HASHED"},
      {"PIN missing", "writeNewBusinessSetup", good_store, withAdmin("pin", nullptr), "PIN_NOT_HASHED"},
      {"store id taken", "writeNewBusinessSetup", {{"id", "taken-store"}, {"name", "New"}}, admin(), "ALREADY_EXISTS"},
      // The store is checked and written in the same transaction as the user: no store is left behind.
      {"admin id taken", "writeNewBusinessSetup", good_store, admin("taken-user"), "ALREADY_EXISTS"},
      {"shop name empty", "writeLocalMasterSetup", {{"name", ""}}, admin(nullptr), "INVALID_ARGUMENT"},
      {"local PIN as digits", "writeLocalMasterSetup", {{"name", "Shop"}}, withAdmin("pin", "1234"), "PIN_NOT_HASHED"},
      {"unknown shop", "writeLocalMasterSetup", {{"id", "nowhere"}, {"name", "Shop"}}, admin(nullptr), "NOT_FOUND"},
      // A username the store already has is refused by the database; the store write goes with it.
      {"username taken", "writeLocalMasterSetup", {{"id", "taken-store"}, {"name", "Shop"}}, withAdmin("username", "old"), nullptr},
  };
  // Taken once for all cases, which works because each refusal must leave the data as it was. If
  // one case leaves something behind, later ones fail as well, so the first name reported is the
  // one to look at.
  Json before = snapshot();
  for (const Case& c : cases) {
    Json answer = call(c.op, Json::array({c.store, c.admin}));
    EXPECT_TRUE(answer.contains("error")) << c.what << ": " << answer.dump();
    if (c.code) EXPECT_EQ(answer["code"], c.code) << c.what << ": " << answer.dump();
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  // 's-new' is the valid store sent with the bad administrators, so finding it here would mean
  // that a store was saved without its user.
  EXPECT_EQ(count("SELECT count(*) FROM stores WHERE id = 's-new'"), 0);
}

TEST_F(Setup, RefusalsSpeakInFinishedSentences) {
  Json digits = admin();
  digits["pin"] = "1234";
  // The whole sentence is compared, so rewording the message means changing this test. Its promise
  // that nothing was saved is what the refusal table checks for the same code.
  Json answer = call("writeNewBusinessSetup", Json::array({{{"id", "s1"}, {"name", "One"}}, digits}));
  EXPECT_EQ(answer["error"], "The administrator's PIN was not saved because it was not hashed. Nothing was saved.");
}

// ---- local master ----

TEST_F(Setup, LocalMasterOnANewShopQueuesTheStoreThenItsAdministratorWithExactlyTheirFields) {
  // Neither the store nor the administrator carries an id, so the set-up has to make both and
  // return them.
  Json answer = ok("writeLocalMasterSetup", Json::array({{{"name", "Corner Shop"}}, admin(nullptr)}));
  std::string store_id = answer["storeId"], user_id = answer["userId"];
  EXPECT_TRUE(core::isUuid(store_id) && core::isUuid(user_id)) << answer.dump();
  EXPECT_NE(store_id, user_id);

  EXPECT_EQ(row("stores", store_id)["_synced"], 0);
  EXPECT_EQ(row("stores", store_id)["is_initialized"], 1);
  EXPECT_EQ(row("users", user_id)["_synced"], 0);
  EXPECT_EQ(row("users", user_id)["role"], "admin");

  // When the two rows share a created_at, which a fixed clock allows, id decides the order. The
  // store has to come first because the user's payload refers to it through store_id.
  Json queue = rows("SELECT table_name, record_id, operation, payload FROM _sync_queue ORDER BY created_at, id");
  // ASSERT stops the test here on a wrong count, since the lines below index both rows.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0]["table_name"], "stores");
  EXPECT_EQ(queue[0]["operation"], "INSERT");
  // Compared as text, so the order of the keys counts as well as their values. _synced and
  // _deleted are columns of the row but are not part of what is queued.
  EXPECT_EQ(queue[0]["payload"], "{\"id\":\"" + store_id + "\",\"name\":\"Corner Shop\",\"is_initialized\":1,\"created_at\":\"" +
                                     kNow + "\",\"updated_at\":\"" + kNow + "\",\"auto_sync_enabled\":1,\"auto_sync_interval\":30}");
  EXPECT_EQ(queue[1]["table_name"], "users");
  EXPECT_EQ(queue[1]["record_id"], user_id);
  EXPECT_EQ(queue[1]["payload"], "{\"id\":\"" + user_id +
                                     "\",\"first_name\":\"Ada\",\"last_name\":\"Obi\",\"username\":\"ada\",\"email\":\"ada@shop."
                                     "test\",\"pin\":\"" + kHash + "\",\"role\":\"admin\",\"store_id\":\"" + store_id +
                                     "\",\"is_active\":1,\"created_at\":\"" + kNow + "\",\"updated_at\":\"" + kNow + "\"}");
  EXPECT_EQ(count("SELECT count(*) FROM audit_logs"), 0);
}

TEST_F(Setup, LocalMasterOnAnExistingShopRenamesItAndQueuesOnlyTheChangedFields) {
  // The starting values are chosen so that each outcome shows: is_initialized 0, _synced 1 and the
  // 2020 stamps must change where the set-up writes, while created_at and phone must survive it.
  exec("INSERT INTO stores (id, name, is_initialized, created_at, updated_at, _synced, phone) "
       "VALUES ('shop-1', 'Old name', 0, '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z', 1, '0800')");
  Json answer = ok("writeLocalMasterSetup", Json::array({{{"id", "shop-1"}, {"name", "New name"}}, admin(nullptr)}));
  EXPECT_EQ(answer["storeId"], "shop-1");
  Json store = row("stores", "shop-1");
  EXPECT_EQ(store["name"], "New name");
  EXPECT_EQ(store["is_initialized"], 1);
  EXPECT_EQ(store["updated_at"], kNow);
  EXPECT_EQ(store["created_at"], "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(store["phone"], "0800");
  EXPECT_EQ(store["_synced"], 0);
  Json queue = rows("SELECT table_name, operation, payload FROM _sync_queue ORDER BY created_at, id");
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0]["operation"], "UPDATE");
  // The payload holds the id and the three changed fields. phone and created_at are absent because
  // they kept their values, and the change of _synced to 0 stays on the device.
  EXPECT_EQ(queue[0]["payload"], "{\"id\":\"shop-1\",\"name\":\"New name\",\"is_initialized\":1,\"updated_at\":\"" + kNow + "\"}");
  EXPECT_EQ(queue[1]["table_name"], "users");
  EXPECT_EQ(row("users", answer["userId"])["store_id"], "shop-1");
}

// A shop marked _deleted gets the same NOT_FOUND as an unknown id, and no administrator is left
// behind for it.
TEST_F(Setup, LocalMasterRefusesADeletedShop) {
  exec("INSERT INTO stores (id, name, _deleted) VALUES ('gone', 'Gone', 1)");
  Json answer = call("writeLocalMasterSetup", Json::array({{{"id", "gone"}, {"name", "Back"}}, admin(nullptr)}));
  EXPECT_EQ(answer["code"], "NOT_FOUND");
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);
}

// ---- the wipe before another store ----

class Wipe : public Setup {
 protected:
  // One row in every table, whatever its required columns.
  void seed(const std::string& table) {
    // The columns come from the schema, so a new required column needs no change here. "notnull"
    // is quoted because NOTNULL is also an SQLite operator.
    Json columns = rows("SELECT name, type, \"notnull\" AS required, dflt_value, pk FROM pragma_table_info(?)", Json::array({table}));
    std::string names, marks;
    Json values = Json::array();
    for (const Json& column : columns) {
      // pk is the column's position in the primary key, counted from 1, and 0 outside it, so the
      // test above zero also catches keys of several columns. A required column with a default is
      // left to that default.
      bool needed = column["pk"].get<int64_t>() > 0 || (column["required"].get<int64_t>() == 1 && column["dflt_value"].is_null());
      if (!needed || column["name"] == "rowid") continue;
      // names, marks and values grow together, one entry per column. Needed columns a and b give
      // "a", "b" beside ?, ? and two values.
      names += (names.empty() ? "" : ", ") + std::string("\"") + column["name"].get<std::string>() + "\"";
      marks += marks.empty() ? "?" : ", ?";
      std::string type = column["type"];
      // The values are the same on each call, so a second seed of a table with a primary key would
      // collide with the first. Foreign keys and CHECK rules are not looked at.
      if (type.find("INT") != std::string::npos || type.find("REAL") != std::string::npos) values.push_back(1);
      else if (column["name"] == "items_json") values.push_back("[]");
      else values.push_back(table + "-1");
    }
    // With no needed column the lists are empty, and SQLite does not accept an INSERT with empty
    // parentheses.
    if (names.empty()) exec("INSERT INTO \"" + table + "\" DEFAULT VALUES");
    else exec("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")", values);
  }
  // Counts rows marked _deleted too, so a wipe that merely marked rows would not pass as empty.
  int64_t rowsIn(const std::string& table) { return count("SELECT count(*) FROM \"" + table + "\""); }

  const std::vector<std::string> kept_ = {"system_configs", "stock_adjustment_drafts", "_pending_command_results",
                                          "_login_lockouts"};
};

TEST_F(Wipe, EmptiesEveryResetTableAndTheStoresAndUsersButKeepsTheDevicesOwnRecords) {
  // Copied from the list the code itself uses, so a table added there is seeded and checked
  // without a change here. stores and users are added by hand.
  std::vector<std::string> cleared(core::setup::kResetTables.begin(), core::setup::kResetTables.end());
  cleared.push_back("stores");
  cleared.push_back("users");
  for (const auto& table : cleared) seed(table);
  for (const auto& table : kept_)
    if (table != "system_configs") seed(table);
  // Counted after seeding and compared with itself later, because system_configs is not seeded and
  // may hold more than one row.
  std::map<std::string, int64_t> kept_before;
  for (const auto& table : kept_) kept_before[table] = rowsIn(table);

  ok("clearDatabaseForNewStore", Json::array());
  for (const auto& table : cleared) EXPECT_EQ(rowsIn(table), 0) << table;
  for (const auto& table : kept_) EXPECT_EQ(rowsIn(table), kept_before[table]) << table;
  // Guards the comparison above: an empty system_configs would match zero with zero and prove
  // nothing.
  EXPECT_GE(kept_before["system_configs"], 1);
  // The first-run marker stays: the built-in administrator must not come back after a move.
  EXPECT_EQ(count("SELECT count(*) FROM system_configs WHERE key = 'tavimor_device_held_user'"), 1);
}

TEST_F(Wipe, SkipsOnlyATableTheDatabaseDoesNotHave) {
  seed("products");
  seed("users");
  // The rows in products and users must still go, so a missing table neither ends the wipe nor
  // undoes it.
  exec("DROP TABLE feedback");
  ok("clearDatabaseForNewStore", Json::array());
  EXPECT_EQ(rowsIn("products"), 0);
  EXPECT_EQ(rowsIn("users"), 0);
}

TEST_F(Wipe, AFailingTableKeepsEverything) {
  // users needs its row for the failure to happen at all: the trigger fires per deleted row, and
  // on an empty table the delete would succeed.
  for (const char* table : {"sales", "products", "stores", "users"}) seed(table);
  // Users are deleted last; when that fails, nothing cleared before it may stay cleared.
  exec("CREATE TRIGGER refuse_user_delete BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'locked'); END");
  // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the single
  // rows found below show that the wipe rolls back its earlier deletes itself.
  Json answer = call("clearDatabaseForNewStore", Json::array());
  EXPECT_TRUE(answer.contains("error")) << answer.dump();
  for (const char* table : {"sales", "products", "stores", "users"}) EXPECT_EQ(rowsIn(table), 1) << table;
}

// ---- device-local drafts ----

TEST_F(Setup, ACountedDraftIsOneWithATickedOrCountedRowOutsideTheImportMarker) {
  // A null store means that no draft is inserted for the case.
  struct Case {
    const char* what;
    const char* store;
    const char* items;
    bool counted;
  };
  // One row is enough, and it counts when counted is true or countedQty holds a number. Zero is a
  // real count, so countedQty 0 gives true while null gives false; systemQty alone says nothing.
  // Text that cannot be parsed gives false rather than an error.
  const Case cases[] = {
      {"no drafts", nullptr, nullptr, false},
      {"marker only", "__legacy_local_storage_imported__", "[]", false},
      {"counted rows under the marker", "__legacy_local_storage_imported__", R"([{"id":"p1","counted":true}])", false},
      {"empty sheet", "s1", "[]", false},
      {"uncounted sheet", "s1", R"([{"id":"p1","systemQty":4,"counted":false},{"id":"p2","countedQty":null}])", false},
      {"ticked row", "s1", R"([{"id":"p1","systemQty":4},{"id":"p2","counted":true}])", true},
      {"counted quantity of zero", "s1", R"([{"id":"p1","systemQty":4,"countedQty":0}])", true},
      {"unreadable draft", "s1", "not json", false},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the answer rests on that case's draft and not on an earlier one.
    exec("DELETE FROM stock_audit_drafts");
    if (c.store)
      exec("INSERT INTO stock_audit_drafts (store_id, items_json, updated_at) VALUES (?, ?, ?)",
           Json::array({c.store, c.items, kNow}));
    EXPECT_EQ(ok("hasCountedStockAuditDraft", Json::array()), c.counted) << c.what;
  }
}

TEST_F(Setup, ClearingDraftsEmptiesOnlyTheirOwnTable) {
  // The import marker is seeded beside a real draft because clearing removes both, although the
  // check for counted drafts passes over the marker.
  exec("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES ('s1', '[{\"counted\":true}]'), "
       "('__legacy_local_storage_imported__', '[]')");
  exec("INSERT INTO stock_adjustment_drafts (store_id, draft_json) VALUES ('s1', '{\"items\":[1]}')");
  ok("clearAllStockAuditDrafts", Json::array());
  EXPECT_EQ(count("SELECT count(*) FROM stock_audit_drafts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM stock_adjustment_drafts"), 1);
  ok("clearAllStockAdjustmentDrafts", Json::array());
  EXPECT_EQ(count("SELECT count(*) FROM stock_adjustment_drafts"), 0);
}

}  // namespace
