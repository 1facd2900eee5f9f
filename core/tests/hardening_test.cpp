// The refusals that keep the foundation sound: bookkeeping tables are not business tables,
// a queued change is well formed, a number is stored as it is queued, and a malformed entry
// deep inside an argument is the caller's error, with nothing written.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Sends the core calls it must refuse and checks the error code, the wording and that no trace is
// left in the tables. The fixture's footprint reads the tables a write could touch; tests take it
// before the refused calls and compare it afterwards. Most tests are tables of cases run through
// call, which hands back errors as data, while ok is used for calls that must succeed. Accepted
// calls stand beside the refused ones, so a core that refused everything would fail as well. The
// last test covers the opposite rule, where a bad entry is logged and the others are still
// handled.
class Hardening : public coretest::CoreOnFile {
 protected:
  // Everything a write could leave behind: queue, audit log and the touched tables.
  Json footprint() {
    // Reads whole rows in a fixed order, so two footprints are equal only if nothing was added,
    // removed or altered in these tables. A test that writes to another table has to add it here,
    // or a leftover there goes unnoticed.
    return Json{{"queue", rows("SELECT * FROM _sync_queue ORDER BY id")},
                {"audit", rows("SELECT * FROM audit_logs ORDER BY rowid")},
                {"state", rows("SELECT * FROM _sync_state ORDER BY rowid")},
                {"products", rows("SELECT * FROM products ORDER BY rowid")},
                {"movements", rows("SELECT * FROM stock_movements ORDER BY rowid")},
                {"prescriptions", rows("SELECT * FROM prescriptions ORDER BY rowid")},
                {"prescription_items", rows("SELECT * FROM prescription_items ORDER BY rowid")}};
  }
};

TEST_F(Hardening, BookkeepingTablesAndMalformedQueueEntriesAreRefused) {
  ok("insert", Json::array({"products", {{"id", "p1"}, {"name", "Tea"}}}));
  // Written by SQL because the core's own operations refuse this table.
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES ('store-main', 'products', 'x')");
  struct Case {
    const char* op;
    Json args;
    const char* code;
    const char* sentence;
  };
  // A leading underscore is enough for the bookkeeping refusal, as "_unknown" shows, while
  // "no_such_table" gets the code for an unknown table. Operation names are case-sensitive, so
  // "update" is refused where "UPDATE" passes. Text holding JSON, a list and a missing fourth
  // argument all get the same sentence. A null sentence means only the code is compared.
  const Case cases[] = {
      {"insert", Json::array({"_sync_queue", {{"table_name", "products"}}}), "BOOKKEEPING_TABLE",
       "The table \"_sync_queue\" holds this device's own bookkeeping, so insert cannot change it."},
      {"update", Json::array({"_sync_state", "1", {{"last_synced_at", "y"}}}), "BOOKKEEPING_TABLE",
       "The table \"_sync_state\" holds this device's own bookkeeping, so update cannot change it."},
      {"softDelete", Json::array({"_sync_queue", "1"}), "BOOKKEEPING_TABLE",
       "The table \"_sync_queue\" holds this device's own bookkeeping, so softDelete cannot change it."},
      {"remove", Json::array({"_sync_queue", "1"}), "BOOKKEEPING_TABLE",
       "The table \"_sync_queue\" holds this device's own bookkeeping, so remove cannot change it."},
      {"remove", Json::array({"_unknown", "1"}), "BOOKKEEPING_TABLE",
       "The table \"_unknown\" holds this device's own bookkeeping, so remove cannot change it."},
      {"addToSyncQueue", Json::array({"_sync_queue", "1", "DELETE", Json::object()}), "BOOKKEEPING_TABLE",
       "The table \"_sync_queue\" holds this device's own bookkeeping, so addToSyncQueue cannot change it."},
      {"addToSyncQueue", Json::array({"products", "", "UPDATE", Json::object()}), "INVALID_ARGUMENT",
       "Argument 2 of addToSyncQueue must be text that is not empty."},
      {"addToSyncQueue", Json::array({"products", "p1", "MERGE", Json::object()}), "INVALID_ARGUMENT",
       "A queued change must be an INSERT, UPDATE or DELETE."},
      {"addToSyncQueue", Json::array({"products", "p1", "update", Json::object()}), "INVALID_ARGUMENT",
       "A queued change must be an INSERT, UPDATE or DELETE."},
      {"addToSyncQueue", Json::array({"products", "p1", "UPDATE", "{\"a\":1}"}), "INVALID_ARGUMENT",
       "Argument 4 of addToSyncQueue must be an object."},
      {"addToSyncQueue", Json::array({"products", "p1", "UPDATE", Json::array()}), "INVALID_ARGUMENT",
       "Argument 4 of addToSyncQueue must be an object."},
      {"addToSyncQueue", Json::array({"products", "p1", "UPDATE"}), "INVALID_ARGUMENT",
       "Argument 4 of addToSyncQueue must be an object."},
      {"addToSyncQueue", Json::array({"no_such_table", "p1", "UPDATE", Json::object()}), "UNKNOWN_TABLE", nullptr},
  };
  // Taken after the seeding above, so those rows belong to the expected state.
  Json before = footprint();
  for (const auto& c : cases) {
    Json answer = call(c.op, c.args);
    EXPECT_EQ(answer["code"], c.code) << c.op << " " << c.args.dump() << " -> " << answer.dump();
    if (c.sentence) EXPECT_EQ(answer["error"], c.sentence) << c.op << " " << c.args.dump();
    // Checked after each call, so a failure names the call that wrote something.
    EXPECT_EQ(footprint(), before) << c.op << " " << c.args.dump();
  }
  // The same calls on a business table still work.
  ok("addToSyncQueue", Json::array({"products", "p1", "UPDATE", {{"name", "tea"}}}));
}

// A whole number beyond 2^53 would reach the row as another value (SQLite gets a 64-bit float)
// than the queue sends; such a number is refused, and every accepted number is stored and
// queued as the same value.
TEST_F(Hardening, NumbersAreStoredAsTheyAreQueuedOrRefused) {
  struct Case {
    const char* literal;
    bool refused;
  };
  // The bound is 2^53 = 9007199254740992. One more, 9007199254740993, has no double of its own and
  // would be rounded to 9007199254740992. The limits themselves are accepted on both sides. The
  // last two literals are the largest signed and unsigned 64-bit integers, and 1e300 passes
  // because it is a float from the start.
  const Case cases[] = {
      {"123", false},
      {"-0.5", false},
      {"9007199254740992", false},
      {"-9007199254740992", false},
      {"1e300", false},
      {"100000000000000000000000000000", false},  // beyond 64 bits: read as the float it is in JavaScript
      {"9007199254740993", true},
      {"-9007199254740993", true},
      {"9223372036854775807", true},
      {"18446744073709551615", true},
  };
  // The target of the updates. Its name is set here, so an update can carry the price alone.
  exec("INSERT INTO products (id, name) VALUES ('p-existing', 'y')");
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id per literal keeps the accepted inserts from clashing with rows of earlier cases.
    std::string id = "n" + std::to_string(n++);
    // Parsed from text, so whole numbers that fit in 64 bits arrive as exact integers and the core
    // sees the value before any rounding.
    Json value = Json::parse(c.literal);
    // Taken anew for each literal, because accepted ones add rows and queue entries.
    Json before = footprint();
    for (const std::string op : {"insert", "update"}) {
      Json args = op == "insert" ? Json::array({"products", {{"id", id}, {"name", "x"}, {"selling_price", value}}})
                                 : Json::array({"products", "p-existing", {{"selling_price", value}}});
      Json answer = call(op, args);
      if (c.refused) {
        EXPECT_EQ(answer["code"], "NUMBER_OUT_OF_RANGE") << c.literal;
        // The message must repeat the digits as given; a number rounded on the way would show up
        // here as another one.
        EXPECT_EQ(answer["error"], std::string("The field \"selling_price\" of products holds ") + c.literal +
                                       ", which is too large to be kept exactly. Whole numbers must lie between "
                                       "-9007199254740992 and 9007199254740992.");
        // Nothing was stored for a refused number, so there is no row or payload to read.
        continue;
      }
      ASSERT_FALSE(answer.contains("error")) << c.literal << ": " << answer.dump();
      std::string record = op == "insert" ? id : "p-existing";
      Json stored = row("products", record)["selling_price"];
      // The existing product is updated once per accepted literal, so its latest entry is the one
      // that belongs to this call.
      Json payload = Json::parse(queueFor(record).back()["payload"].get<std::string>());
      // Compared as doubles, since 123 may come back as 123.0. The next check ties both to the
      // input: stored and queued values could agree with each other and still be wrong.
      EXPECT_EQ(stored.get<double>(), payload["selling_price"].get<double>()) << c.literal << " " << op;
      EXPECT_EQ(stored.get<double>(), value.get<double>()) << c.literal << " " << op;
    }
    // Runs after both operations, so it covers the refused insert and the refused update together.
    if (c.refused) EXPECT_EQ(footprint(), before) << c.literal;
  }
  // A setting keeps any number exactly, as its JSON text.
  ok("setSystemConfig", Json::array({"big", Json::parse("9007199254740993")}));
  // Compares the printed digits: a setting that had passed through a double would print
  // 9007199254740992.
  EXPECT_EQ(ok("getSystemConfig", Json::array({"big"})).dump(), "9007199254740993");
}

TEST_F(Hardening, AWrongTypeDeepInsideAnArgumentIsTheCallersErrorAndWritesNothing) {
  // One reading serves all the cases, since none of them may write. The comparison after the loop
  // therefore tells that something was written, but not by which call.
  Json before = footprint();
  struct Case {
    const char* op;
    Json args;
    const char* sentence;
  };
  // Arguments and entries are counted from 1 in the sentences, and the path goes down to the field
  // at fault. In the second prescription case the first entry is valid and only the second is
  // wrong, yet neither the prescription nor that first item may remain.
  const Case cases[] = {
      {"createStockMovement", Json::array({{{"product_id", "p"}, {"movement_type", 5}, {"quantity", 1}}}),
       "Argument 1, field \"movement_type\" of createStockMovement must be text."},
      {"createPrescription", Json::array({{{"doctor_name", "Dr"}}, Json::array({"aspirin"})}),
       "Argument 2, entry 1 of createPrescription must be an object."},
      {"createPrescription",
       Json::array({{{"doctor_name", "Dr"}}, Json::array({{{"product_name", "a"}}, 7})}),
       "Argument 2, entry 2 of createPrescription must be an object."},
      {"insert", Json::array({"products", {{"name", "x"}}, {{"storeId", 5}}}),
       "Argument 3, field \"storeId\" of insert must be text."},
      {"update", Json::array({"products", "p", {{"name", "x"}}, {{"auditDetails", "why"}}}),
       "Argument 4, field \"auditDetails\" of update must be an object."},
      {"markSynced", Json::array({"1,2"}), "Argument 1 of markSynced must be a list."},
      {"submitStockAdjustment", Json::array({Json::array({{{"productId", 3}}}), {{"performedBy", "u"}}}),
       "Argument 1, entry 1, field \"productId\" of submitStockAdjustment must be text that is not empty."},
  };
  for (const auto& c : cases) {
    Json answer = call(c.op, c.args);
    EXPECT_EQ(answer["code"], "INVALID_ARGUMENT") << c.op << " -> " << answer.dump();
    EXPECT_EQ(answer["error"], c.sentence) << c.op;
  }
  EXPECT_EQ(footprint(), before);
}

// A malformed entry of what the push accepted is one failed flag: logged, and the loop goes on.
TEST_F(Hardening, MarkSyncedLogsABadEntryAndGoesOn) {
  ok("insert", Json::array({"products", {{"id", "p1"}, {"name", "Tea"}}}));
  ok("insert", Json::array({"products", {{"id", "p2"}, {"name", "Soap"}}}));
  Json ids = Json::array();
  for (const Json& queued : rows("SELECT id FROM _sync_queue WHERE table_name = 'products'")) ids.push_back(queued["id"]);
  // Added after the genuine ids. Its failure must not keep the second list from being handled.
  ids.push_back("not-a-queue-id");
  // The second list sets a malformed entry before each good one: a bare text before p1 and a
  // numeric table name before p2. Both products end up flagged only if the loop carries on after a
  // failure.
  Json answer = call("markSynced", Json::array({ids, Json::array({"p1", {{"table_name", "products"}, {"record_id", "p1"}},
                                                                   {{"table_name", 7}, {"record_id", "p2"}},
                                                                   {{"table_name", "products"}, {"record_id", "p2"}}})}));
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(row("products", "p1")["_synced"], 1);
  EXPECT_EQ(row("products", "p2")["_synced"], 1);
  // Both genuine queue rows are gone although the same list held a bad id.
  EXPECT_TRUE(rows("SELECT * FROM _sync_queue WHERE table_name = 'products'").empty());
  Json warnings = Json::array();
  for (const Json& line : answer["logs"]) warnings.push_back(line["message"]);
  // One warning comes from the list of ids and two from the list of rows, in the order the entries
  // were given.
  ASSERT_EQ(warnings.size(), 3u) << answer.dump();
  EXPECT_EQ(warnings[0], "[Sync] Failed to remove delivered queue row: the queue id \"not-a-queue-id\" is not a whole number");
  // The sentence has a place for table and row id around the slash. A bare text fills neither; in
  // the next one the numeric table name is left blank while the id p2 is still shown.
  EXPECT_EQ(warnings[1], "[Sync] Failed to flag / as synced: the entry \"p1\" is not a row");
  EXPECT_EQ(warnings[2], "[Sync] Failed to flag /p2 as synced: the entry names no table and row id");
}

}  // namespace
