// The generic writes, the sync queue primitives and the audit log, through the core's call
// surface over a real database file that the test also reads directly.
#include "db/writes.h"
#include "test_support.h"
#include "util/ids.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

using core::Json;

// Adds a view of the whole queue, audit entries included, while queueFor in the tests below looks
// at one record.
class Writes : public coretest::CoreOnFile {
 protected:
  // Sorted by time and then id, as entries written at the same instant can be told apart only by
  // their id.
  Json queue() { return rows("SELECT * FROM _sync_queue ORDER BY created_at, id"); }
};

TEST_F(Writes, InsertStampsTheRowAndQueuesRowAuditAndAuditQueueRow) {
  // Padding and capitals are there to show the name being trimmed and lower-cased, both in the row
  // and in the queued payload.
  std::string id = ok("insert", Json::array({"products", {{"name", "  Aspirin 300MG "}, {"selling_price", 250}}}));
  Json product = row("products", id);
  EXPECT_EQ(product["name"], "aspirin 300mg");
  EXPECT_EQ(product["store_id"], kStore);
  EXPECT_EQ(product["_version"], 1);
  EXPECT_EQ(product["_synced"], 0);
  // The test clock moves only when a test advances it, so times can be compared to the
  // millisecond.
  EXPECT_EQ(product["created_at"], "2026-12-16T07:25:40.123Z");

  Json pending = queue();
  // One insert queues two entries, the row and then its audit row, which is itself sent to the
  // cloud. Later counts in these tests build on this pair.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["table_name"], "products");
  EXPECT_EQ(pending[0]["operation"], "INSERT");
  Json payload = Json::parse(pending[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["id"], id);
  EXPECT_EQ(payload["name"], "aspirin 300mg");
  EXPECT_EQ(payload["store_id"], kStore);
  EXPECT_EQ(pending[1]["table_name"], "audit_logs");

  Json audit = rows("SELECT * FROM audit_logs");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "INSERT");
  EXPECT_EQ(audit[0]["record_id"], id);
  EXPECT_EQ(audit[0]["store_id"], kStore);
  // Ties the second entry to the audit row just read, not merely to the same table.
  EXPECT_EQ(pending[1]["record_id"], audit[0]["id"]);
}

TEST_F(Writes, AnswerNamesTheTouchedTables) {
  // Uses call, which gives the whole answer with its tables; ok gives just the result.
  Json answer = call("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  std::vector<std::string> tables = answer["tables"];
  for (const char* table : {"customers", "_sync_queue", "audit_logs"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
}

TEST_F(Writes, TwoUpdatesBeforeAPushCollapseIntoOneRowKeepingTheFirstTime) {
  std::string id = ok("insert", Json::array({"products", {{"name", "x"}}}));
  // Clears the queued INSERT, so that the first update makes an UPDATE entry which the second can
  // merge into.
  exec("DELETE FROM _sync_queue");
  // The clock goes from 40.123 to 41.123 for the first update and to 42.123 for the second, so the
  // kept created_at and the newer updated_at can be told apart.
  clock_.advance(1000);
  ok("update", Json::array({"products", id, {{"selling_price", 100}}}));
  std::string first_time = queueFor(id)[0]["created_at"];
  clock_.advance(1000);
  ok("update", Json::array({"products", id, {{"generic_name", "acetylsalicylic acid"}}}));

  Json queued = queueFor(id);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "UPDATE");
  // Keeping the first time keeps the entry's place in the push order, ahead of whatever was queued
  // between the two updates.
  EXPECT_EQ(queued[0]["created_at"], first_time);
  Json payload = Json::parse(queued[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["selling_price"], 100);
  EXPECT_EQ(payload["generic_name"], "acetylsalicylic acid");
  EXPECT_EQ(payload["updated_at"], "2026-12-16T07:25:42.123Z");  // the newer value wins
}

// An update is not folded into a waiting INSERT. The clock stands still here, so both entries have
// the same created_at and only their ids put them in order.
TEST_F(Writes, InsertThenUpdateLeavesTwoRowsInOrder) {
  std::string id = ok("insert", Json::array({"products", {{"name", "x"}}}));
  ok("update", Json::array({"products", id, {{"selling_price", 5}}}));
  Json queued = queueFor(id);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]["operation"], "INSERT");
  EXPECT_EQ(queued[1]["operation"], "UPDATE");
}

TEST_F(Writes, AMergedUpdateKeepsItsBackOff) {
  std::string id = ok("insert", Json::array({"products", {{"name", "x"}}}));
  exec("DELETE FROM _sync_queue");
  ok("update", Json::array({"products", id, {{"selling_price", 1}}}));
  int64_t queue_id = queueFor(id)[0]["id"];
  // Two failures leave retry_count at 2 and the next try a minute after the second one.
  ok("recordSyncFailure", Json::array({queue_id, "timeout"}));
  ok("recordSyncFailure", Json::array({queue_id, "timeout"}));
  Json before = queueFor(id)[0];
  // Time moves on before the update, so a back-off started afresh would give a different
  // next_retry_at. Resetting it would let frequent edits push a failing record again and again
  // without any wait.
  clock_.advance(5000);
  ok("update", Json::array({"products", id, {{"selling_price", 2}}}));
  Json after = queueFor(id);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["retry_count"], 2);
  EXPECT_EQ(after[0]["next_retry_at"], before["next_retry_at"]);
  EXPECT_EQ(after[0]["created_at"], before["created_at"]);
}

TEST_F(Writes, ABrokenQueuedPayloadIsKeptAndTheNewChangeQueuedBehindIt) {
  std::string id = ok("insert", Json::array({"products", {{"name", "x"}}}));
  exec("DELETE FROM _sync_queue");
  ok("update", Json::array({"products", id, {{"selling_price", 1}}}));
  // There is no WHERE, so the payload of the audit entry is broken as well; the checks below look
  // only at the product's entries.
  exec("UPDATE _sync_queue SET payload = '{not json'");
  Json answer = call("update", Json::array({"products", id, {{"selling_price", 2}}}));
  // The update itself succeeds and the trouble is only logged, so an unreadable entry does not
  // keep the till from saving.
  EXPECT_EQ(answer["logs"][0]["message"], "[Sync] Failed to collapse queued payload; queueing a new row");
  Json queued = queueFor(id);
  ASSERT_EQ(queued.size(), 2u);
  // The unreadable text stays as it was, in front of the new entry.
  EXPECT_EQ(queued[0]["payload"], "{not json");
}

TEST_F(Writes, SoftDeletingAUserFreesTheNameAndEmail) {
  std::string id = ok("insert", Json::array({"users", {{"username", "anna"}, {"email", "anna@example.com"}}}));
  ok("softDelete", Json::array({"users", id}));
  Json user = row("users", id);
  EXPECT_EQ(user["_deleted"], 1);
  // The suffix is the clock's instant in milliseconds, 2026-12-16T07:25:40.123Z, so a name that is
  // deleted, taken again and deleted later gets another suffix.
  EXPECT_EQ(user["username"], "anna_del_1797405940123");
  EXPECT_EQ(user["email"], "anna@example.com_del_1797405940123");
  Json last = queueFor(id).back();
  EXPECT_EQ(last["operation"], "DELETE");
  // A queued DELETE carries only the id, none of the row's fields.
  EXPECT_EQ(Json::parse(last["payload"].get<std::string>()), (Json{{"id", id}}));
  // The freed name can be taken again.
  ok("insert", Json::array({"users", {{"username", "anna"}, {"email", "anna@example.com"}}}));
}

TEST_F(Writes, ChangesOfARowThisTillDoesNotHoldQueueNothing) {
  // Another till made it and this one has not fetched it: a queued DELETE would leave a
  // tombstone in the cloud that refuses the maker's INSERT.
  for (const char* op : {"update", "softDelete", "remove"}) {
    SCOPED_TRACE(op);
    Json args = std::string(op) == "update" ? Json::array({"customers", "not-here", {{"phone", "1"}}}) : Json::array({"customers", "not-here"});
    // ok expects a result, so changing a row that is not here counts as success and not as an
    // error.
    ok(op, args);
    EXPECT_TRUE(queueFor("not-here").empty());
    EXPECT_TRUE(rows("SELECT 1 FROM audit_logs WHERE record_id = 'not-here'").empty());
  }
}

TEST_F(Writes, RemoveKeepsTheRecordsQueuedChangesAheadOfItsDelete) {
  // The cloud must receive the row before its deletion, never a deletion of a row it never had.
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  ok("update", Json::array({"customers", id, {{"phone", "1"}}}));
  ok("softDelete", Json::array({"customers", id}));
  // The soft delete has its own entry already, so the hard delete that follows must add a fourth
  // without replacing or dropping any of these.
  ASSERT_EQ(queueFor(id).size(), 3u);
  ok("remove", Json::array({"customers", id}));
  Json queued = queueFor(id);
  ASSERT_EQ(queued.size(), 4u);
  std::vector<std::string> operations;
  for (const Json& row : queued) operations.push_back(row["operation"]);
  // Two DELETE entries in a row are expected: the first from softDelete, the second from remove.
  EXPECT_EQ(operations, (std::vector<std::string>{"INSERT", "UPDATE", "DELETE", "DELETE"}));
  EXPECT_EQ(Json::parse(queued[0]["payload"].get<std::string>())["first_name"], "Ada");
  EXPECT_EQ(Json::parse(queued[3]["payload"].get<std::string>()), (Json{{"id", id}}));
  EXPECT_TRUE(row("customers", id).is_null());
  Json audit = rows("SELECT details FROM audit_logs WHERE action = 'HARD_DELETE'");
  ASSERT_EQ(audit.size(), 1u);
  // The row is gone from its table by now, so the audit details are where its last contents can
  // still be read.
  EXPECT_EQ(Json::parse(audit[0]["details"].get<std::string>())["first_name"], "Ada");
}

TEST_F(Writes, ChangesOfAMissingRowAreNeitherQueuedNorLogged) {
  for (const char* op : {"update", "remove"}) {
    Json args = std::string(op) == "update" ? Json::array({"customers", "nobody", {{"phone", "1"}}})
                                            : Json::array({"customers", "nobody"});
    ok(op, args);
    // Looks at the whole queue, not just this record's entries, so a queued audit row would be
    // noticed too.
    EXPECT_TRUE(queue().empty()) << op;
    EXPECT_TRUE(rows("SELECT * FROM audit_logs").empty()) << op;
  }
}

TEST_F(Writes, AnUnownedRowIsClaimedOnlyOnAOneStoreDevice) {
  // The second round adds another store and repeats the same steps with a new customer. With one
  // store an unowned row can only belong to it; with two the owner is unclear, so the row stays
  // unowned.
  for (int stores : {1, 2}) {
    if (stores == 2) exec("INSERT INTO stores (id, name) VALUES ('store-2', 'Second')");
    std::string id = "customer-" + std::to_string(stores);
    exec("INSERT INTO customers (id, first_name, store_id) VALUES (?, 'Ada', NULL)", Json::array({id}));
    ok("update", Json::array({"customers", id, {{"phone", "1"}}}));
    Json payload = Json::parse(queueFor(id)[0]["payload"].get<std::string>());
    if (stores == 1) {
      EXPECT_EQ(row("customers", id)["store_id"], kStore);
      EXPECT_EQ(payload["store_id"], kStore);
    } else {
      EXPECT_TRUE(row("customers", id)["store_id"].is_null());
      // The payload must leave the store out altogether; naming one would claim the row in the
      // cloud although it is unclaimed here.
      EXPECT_FALSE(payload.contains("store_id"));
    }
  }
}

TEST_F(Writes, AnotherStoresRowIsRefusedAndNothingIsWritten) {
  exec("INSERT INTO customers (id, first_name, store_id) VALUES ('theirs', 'Bo', 'store-other')");
  // Each case is an operation and its arguments. The same customer is used for all three, so it
  // can be checked once at the end.
  const Json cases[] = {Json::array({"update", Json::array({"customers", "theirs", {{"phone", "1"}}})}),
                        Json::array({"softDelete", Json::array({"customers", "theirs"})}),
                        Json::array({"remove", Json::array({"customers", "theirs"})})};
  for (const Json& c : cases) {
    Json answer = call(c[0], c[1]);
    EXPECT_EQ(answer["error"], "Cannot modify a record owned by a different store") << c[0];
    EXPECT_EQ(answer["code"], "OTHER_STORE_RECORD");
  }
  // Read after the three refusals: the phone was not set by update, the row was not flagged by
  // softDelete, and it still exists despite remove.
  Json theirs = row("customers", "theirs");
  EXPECT_TRUE(theirs["phone"].is_null());
  EXPECT_EQ(theirs["_deleted"], 0);
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(rows("SELECT * FROM audit_logs").empty());
  // The storeId option names the store to check against.
  ok("update", Json::array({"customers", "theirs", {{"phone", "2"}}, {{"storeId", "store-other"}}}));
}

TEST_F(Writes, AFailingStatementRollsBackTheWholeWrite) {
  ok("insert", Json::array({"customers", {{"id", "c1"}, {"first_name", "Ada"}}}));
  // Two entries at this point, the customer and its audit row.
  std::size_t queued = queue().size();
  // Uses the id c1 a second time, which breaks the primary key.
  Json answer = call("insert", Json::array({"customers", {{"id", "c1"}, {"first_name", "Again"}}}));
  EXPECT_TRUE(answer.contains("error"));
  EXPECT_EQ(queue().size(), queued);
  // Just the audit row of the first insert; the failed one leaves neither an audit row nor a queue
  // entry.
  EXPECT_EQ(rows("SELECT * FROM audit_logs").size(), 1u);
}

TEST_F(Writes, NamesFromOutsideNeverReachSqlUnchecked) {
  // Each case is an operation, its arguments and the code it must be refused with. Table and
  // column names become part of the SQL text and cannot be bound like values, so they have to be
  // checked against known names first.
  const Json cases[] = {
      Json::array({"insert", Json::array({"customers; DROP TABLE sales", {{"first_name", "x"}}}), "UNKNOWN_TABLE"}),
      Json::array({"insert", Json::array({"customers", {{"first_name\" = 1 --", "x"}}}), "UNKNOWN_COLUMN"}),
      Json::array({"update", Json::array({"customers", "c", {{"nope", 1}}}), "UNKNOWN_COLUMN"}),
      Json::array({"softDelete", Json::array({"sqlite_master", "c"}), "UNKNOWN_TABLE"}),
      Json::array({"addToSyncQueue", Json::array({"no_such", "r", "INSERT", {}}), "UNKNOWN_TABLE"}),
      Json::array({"addToSyncQueue", Json::array({"customers", "r", "DROP", {}}), "INVALID_ARGUMENT"}),
  };
  // Customer c must exist. An update of a missing row succeeds without doing anything, so the row
  // is needed to see the unknown column refused.
  exec("INSERT INTO customers (id, first_name, store_id) VALUES ('c', 'x', ?)", Json::array({kStore}));
  for (const Json& c : cases) {
    Json answer = call(c[0], c[1]);
    // An answer without a code reads as empty text, which matches no case, so a call that went
    // through fails here.
    EXPECT_EQ(answer.value("code", ""), c[2]) << c.dump();
  }
  // The first case tried to drop sales through the table name; the table must still be there.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master WHERE name = 'sales'")[0]["n"], 1);
}

TEST_F(Writes, AnInspectionSessionRefusesEveryWrite) {
  ok("setReadOnlyInspection", Json::array({true}));
  // Customer c was never made, yet update, softDelete and remove are refused instead of passed
  // over, so the refusal does not depend on the row being there.
  for (const char* op : {"insert", "update", "softDelete", "remove"}) {
    Json args = std::string(op) == "insert"   ? Json::array({"customers", {{"first_name", "x"}}})
                : std::string(op) == "update" ? Json::array({"customers", "c", {{"phone", "1"}}})
                                              : Json::array({"customers", "c"});
    Json answer = call(op, args);
    EXPECT_EQ(answer["error"],
              "This is a read-only admin inspection session. Sign in as a store user to make changes.")
        << op;
  }
  EXPECT_TRUE(queue().empty());
}

TEST_F(Writes, BackOffDoublesToAnHourAndReportsOnceAtTheFifthFailure) {
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "x"}}}));
  int64_t queue_id = queueFor(id)[0]["id"];
  // The clock is not advanced in this test, so each delay is measured from this one instant.
  const int64_t start = *clock_.now;
  struct Step {
    int attempt;
    int64_t delay_ms;
    bool reports;
    bool prefixed;
  };
  // The delay is 30000 ms doubled for each earlier failure: the 7th waits 30000 * 64 = 1920000.
  // The 8th would wait 3840000 and is cut to 3600000, one hour, where it stays. The crash report
  // comes at the 5th failure alone, while the prefix stays on the stored error from then on.
  const Step steps[] = {{1, 30000, false, false},  {2, 60000, false, false},   {3, 120000, false, false},
                        {4, 240000, false, false}, {5, 480000, true, true},    {6, 960000, false, true},
                        {7, 1920000, false, true}, {8, 3600000, false, true},  {9, 3600000, false, true}};
  for (const Step& step : steps) {
    Json answer = call("recordSyncFailure", Json::array({queue_id, "HTTP 500 from the server"}));
    Json stored = row("_sync_queue", std::to_string(queue_id));
    stored = rows("SELECT * FROM _sync_queue WHERE id = ?", Json::array({queue_id}))[0];
    EXPECT_EQ(stored["retry_count"], step.attempt);
    EXPECT_EQ(stored["next_retry_at"], core::isoFromMillis(start + step.delay_ms)) << step.attempt;
    // rfind from position 0 finds the prefix only at the very start, so this is a test for how the
    // text begins.
    EXPECT_EQ(stored["last_error"].get<std::string>().rfind("[REPORTED] ", 0) == 0, step.prefixed) << step.attempt;
    EXPECT_EQ(answer.contains("crashes"), step.reports) << step.attempt;
    if (step.reports) {
      EXPECT_EQ(answer["crashes"][0]["message"],
                "Sync item stuck after 5 attempts on customers/" + id + ": HTTP 500 from the server");
      EXPECT_EQ(answer["crashes"][0]["context"]["area"], "sync");
    }
  }
}

TEST_F(Writes, ALongErrorIsShortenedAndAForcedReportComesAtOnce) {
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "x"}}}));
  int64_t queue_id = queueFor(id)[0]["id"];
  // The third argument forces the report, so the crash and the prefix appear at the first failure
  // instead of the fifth.
  Json answer = call("recordSyncFailure", Json::array({queue_id, std::string(400, 'e'), true}));
  EXPECT_TRUE(answer.contains("crashes"));
  std::string stored = rows("SELECT last_error FROM _sync_queue WHERE id = ?", Json::array({queue_id}))[0]["last_error"];
  // 400 characters are cut to 300 and the marker is added after them; the prefix does not count
  // towards the 300.
  EXPECT_EQ(stored, "[REPORTED] " + std::string(300, 'e') + "…[truncated]");
  // A vanished row is left alone.
  EXPECT_FALSE(call("recordSyncFailure", Json::array({queue_id + 100, "x"})).contains("error"));
}

TEST_F(Writes, PendingItemsWaitOutTheirBackOffAndComeInPushOrder) {
  std::string a = ok("insert", Json::array({"customers", {{"first_name", "a"}}}));
  std::string b = ok("insert", Json::array({"customers", {{"first_name", "b"}}}));
  Json all = ok("getPendingSyncItems", Json::array({true}));
  // Two inserts give four entries: a, its audit row, b, its audit row. That is why b is found at
  // index 2.
  ASSERT_EQ(all.size(), 4u);
  // Same created_at: the queue id decides, so rows come in the order they were written.
  EXPECT_EQ(all[0]["record_id"], a);
  EXPECT_EQ(all[2]["record_id"], b);
  // The first failure puts this entry off by 30 seconds. By default it is then left out, so 3
  // remain; with true the wait is ignored and 4 come back.
  ok("recordSyncFailure", Json::array({all[0]["id"], "offline"}));
  EXPECT_EQ(ok("getPendingSyncItems", Json::array()).size(), 3u);
  EXPECT_EQ(ok("getPendingSyncItems", Json::array({true})).size(), 4u);
  // Advances by exactly the delay, so an entry is due at the instant of next_retry_at itself, not
  // just after it.
  clock_.advance(30000);
  EXPECT_EQ(ok("getPendingSyncItems", Json::array()).size(), 4u);
}

TEST_F(Writes, MarkSyncedSettlesRowsAndOnlyWarnsForOnesItCannotFlag) {
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "a"}}}));
  Json items = ok("getPendingSyncItems", Json::array({true}));
  // markSynced takes two lists: ids names the queue entries to remove, flagged the records whose
  // rows are marked as synced.
  Json ids = Json::array();
  Json flagged = Json::array();
  for (const Json& item : items) {
    ids.push_back(item["id"]);
    flagged.push_back({{"table_name", item["table_name"]}, {"record_id", item["record_id"]}});
  }
  // This table does not exist, so flagging it must fail. The failure becomes a warning, and the
  // entries and the other records are settled all the same.
  flagged.push_back({{"table_name", "no_such_table"}, {"record_id", "x"}});
  Json answer = call("markSynced", Json::array({ids, flagged}));
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_EQ(answer["logs"][0]["level"], "warn");
  EXPECT_EQ(answer["logs"][0]["message"].get<std::string>().rfind("[Sync] Failed to flag no_such_table/x as synced:", 0), 0u);
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(row("customers", id)["_synced"], 1);

  // A later local change sets _synced back to 0, as the cloud does not have it yet;
  // markConflictSettled then sets it to 1 again.
  ok("update", Json::array({"customers", id, {{"phone", "9"}}}));
  EXPECT_EQ(row("customers", id)["_synced"], 0);
  ok("markConflictSettled", Json::array({"customers", id}));
  EXPECT_EQ(row("customers", id)["_synced"], 1);
}

TEST_F(Writes, FailedSignInsBeforeASyncBecomeOneCountedRow) {
  for (int i = 0; i < 3; ++i) {
    // The three failures fall at 41.123, 42.123 and 43.123, and last_occurred_at must show the
    // third.
    clock_.advance(1000);
    ok("logAction", Json::array({"LOGIN_FAILED", "users", "u1", {{"attempt", i + 1}}}));
  }
  Json audit = rows("SELECT * FROM audit_logs");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["occurrence_count"], 3);
  EXPECT_EQ(audit[0]["last_occurred_at"], "2026-12-16T07:25:43.123Z");
  Json queued = queueFor(audit[0]["id"]);
  // The queued entry is rewritten along with the row, so the count of 3 is sent once and not as
  // three entries.
  ASSERT_EQ(queued.size(), 1u);
  Json payload = Json::parse(queued[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["occurrence_count"], 3);
  // Details are JSON text inside the JSON payload, hence the escaped quotes. They come from the
  // latest attempt, not the first.
  EXPECT_EQ(payload["details"], "{\"attempt\":3}");

  // After the row is synced, the next failure starts a new row.
  ok("markSynced", Json::array({Json::array({queued[0]["id"]}), Json::array({{{"table_name", "audit_logs"}, {"record_id", audit[0]["id"]}}})}));
  ok("logAction", Json::array({"LOGIN_FAILED", "users", "u1", nullptr}));
  Json again = rows("SELECT occurrence_count FROM audit_logs ORDER BY created_at");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]["occurrence_count"], 1);
  // Other actions are never merged.
  ok("logAction", Json::array({"LOGIN", "users", "u1", nullptr}));
  ok("logAction", Json::array({"LOGIN", "users", "u1", nullptr}));
  EXPECT_EQ(rows("SELECT * FROM audit_logs WHERE action = 'LOGIN'").size(), 2u);
}

TEST_F(Writes, TheAuditRowNamesTheActingUser) {
  // The user is given as an object with an id, which is what the audit row stores.
  ok("setCurrentUser", Json::array({{{"id", "user-7"}}}));
  // The last argument holds options: the correlation id is copied to the audit row, and the action
  // takes the place of the usual INSERT.
  ok("insert", Json::array({"customers", {{"first_name", "a"}}, {{"correlationId", "op-1"}, {"action", "IMPORT"}}}));
  Json audit = rows("SELECT * FROM audit_logs")[0];
  EXPECT_EQ(audit["user_id"], "user-7");
  EXPECT_EQ(audit["correlation_id"], "op-1");
  EXPECT_EQ(audit["action"], "IMPORT");
  // The seventh argument names a user for this one audit row and wins over the signed-in user-7.
  ok("logAction", Json::array({"LOGOUT", "users", "user-7", nullptr, nullptr, nullptr, "user-9"}));
  EXPECT_EQ(rows("SELECT user_id FROM audit_logs WHERE action = 'LOGOUT'")[0]["user_id"], "user-9");
}

// A resolver standing in for the stock ledger: the batch holds the sum of its live movements.
std::optional<core::db::BatchResolution> sumOfMovements(core::CallContext& context, const std::string& batch_id,
                                                        double, bool) {
  // Soft-deleted movements are left out, and coalesce turns the NULL that sum gives for no rows
  // into 0.
  Json sum = context.db().query(
      "SELECT coalesce(sum(quantity), 0) AS q FROM stock_movements WHERE stock_batch_id = ? AND _deleted = 0",
      Json::array({batch_id}));
  Json stored = context.db().query("SELECT quantity FROM stock_batches WHERE id = ?", Json::array({batch_id}));
  // No value means the batch is not held here, so there is nothing to bring up to date.
  if (stored.empty()) return std::nullopt;
  // The sum of the movements goes first, then the quantity the batch row holds now.
  return core::db::BatchResolution{sum[0]["q"].get<double>(), stored[0]["quantity"].get<double>()};
}

TEST_F(Writes, AMovementBringsItsBatchUpToDateInTheSameWrite) {
  // The resolver is set for the whole process, not for one core, so the last line takes it out
  // again before other tests run.
  core::db::setBatchResolver(sumOfMovements);
  // The batch and its one movement both say 10, so they agree before the test starts. Both go in
  // by plain SQL, which queues nothing.
  exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('b1', 'p1', 10, ?)", Json::array({kStore}));
  exec("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, store_id) "
       "VALUES ('m0', 'b1', 'p1', 'purchase', 10, ?)",
       Json::array({kStore}));
  std::string sale = ok("insert", Json::array({"stock_movements", {{"stock_batch_id", "b1"}, {"product_id", "p1"},
                                                                    {"movement_type", "sale"}, {"quantity", -3}}}));
  // 10 - 3 = 7, stored by the same call that inserted the movement.
  EXPECT_EQ(row("stock_batches", "b1")["quantity"], 7);
  // The audit entries are left out, so exactly the movement and then its batch remain, in the
  // order they will be pushed.
  Json order = rows("SELECT table_name, record_id FROM _sync_queue WHERE table_name != 'audit_logs' ORDER BY created_at, id");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0]["record_id"], sale);
  EXPECT_EQ(order[1]["table_name"], "stock_batches");

  ok("softDelete", Json::array({"stock_movements", sale}));
  // The deleted sale no longer counts in the sum, so the batch goes from 7 back to 10.
  EXPECT_EQ(row("stock_batches", "b1")["quantity"], 10);
  core::db::setBatchResolver(nullptr);
}

TEST(Identifiers, ShapesOfIdsAndTheUuidCheck) {
  // The fixed seed makes each run draw the same bytes. The engine is static, so each call goes on
  // from the last one; a new engine per call would repeat the same id 200 times.
  core::RandomSource random = [](uint8_t* out, std::size_t size) {
    static std::mt19937 engine(7);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(engine());
  };
  for (int i = 0; i < 200; ++i) {
    std::string id = core::generateId(random);
    // The third group must begin with 4, the version of a random UUID, and the fourth with 8, 9, a
    // or b, its variant.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_TRUE(std::regex_match(core::generateShortId(random), std::regex("[0-9A-F]{12}")));
  }
  // The check takes more than generateId makes: versions 1 to 8 in either case. It still insists
  // on the variant digit, the dashes and the full length.
  const std::pair<const char*, bool> cases[] = {
      {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},   // upper case
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},   // version 1
      {"3f2504e0-4f89-81d3-bA0c-0305e82c3301", true},   // version 8, mixed case
      {"3f2504e0-4f89-01d3-9a0c-0305e82c3301", false},  // version 0
      {"3f2504e0-4f89-91d3-9a0c-0305e82c3301", false},  // version 9
      {"3f2504e0-4f89-41d3-ca0c-0305e82c3301", false},  // fourth group begins with c
      {"3f2504e0-4f89-41d3-9a0c-0305e82c330", false},   // short
      {"3f2504e04f8941d39a0c0305e82c3301", false},      // no dashes
      {"", false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(core::isUuid(value), expected) << value;
}

}  // namespace
