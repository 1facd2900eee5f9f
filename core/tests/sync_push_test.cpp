// The database side of the sync push over a real database file: which changes go out, how
// they look on the wire, and how scripted server answers settle the queue.
#include "test_support.h"
#include "util/time.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Shaped as a UUID because shaping refuses a product whose category_id is anything else; "tea" is
// turned away that way further down.
constexpr const char* kCategory = "0b9c6a52-7f3e-4d5b-9a1c-2e4f6a8b0c1d";
// The id a scripted answer's id_map gives in exchange for kCategory when the server merges the two
// categories.
constexpr const char* kServerCategory = "5d1f7e2a-3b4c-4d6e-8f90-a1b2c3d4e5f6";

// Tests walk one push through three core operations: preparePush picks batches from _sync_queue,
// shapePushBatch turns a batch into what is sent, and applyPushAnswer settles the queue from an
// answer. JSON passes between the steps through the test itself, so a test can alter the batch,
// script the answer or edit a record in between. SetUp must call the base first, since the insert
// needs the open database.
class SyncPush : public coretest::CoreOnFile {
 protected:
  void SetUp() override {
    CoreOnFile::SetUp();
    // Inserted by SQL, so the row is unsynced and yet has no queue row. Version 4 differs from the
    // versions the tests put in payloads, which shows where a sent _version was taken from.
    exec("INSERT INTO products (id, name, store_id, _version, _synced) VALUES ('p1', 'tea', ?, 4, 0)", Json::array({kStore}));
  }

  // Writes a queue row directly, bypassing the core's own insert and update operations, so a test
  // controls its payload, age and retry state exactly. Returns the row's id, which is what
  // "rejected" lists.
  int64_t queued(const std::string& table, const std::string& record, const std::string& operation, const Json& payload,
                 int64_t age_ms = 0, int64_t retries = 0, Json next_retry = nullptr) {
    // A JSON null for next_retry is bound as SQL NULL, which makes the row due at once; a later
    // time makes it wait. created_at comes from the test clock, so ages are exact.
    exec("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)",
         Json::array({table, record, operation, payload.dump(), core::isoFromMillis(*clock_.now - age_ms), retries, next_retry}));
    // The row just inserted has the highest id, so MAX(id) finds it without a second channel for
    // the key.
    return rows("SELECT MAX(id) AS id FROM _sync_queue")[0]["id"].get<int64_t>();
  }
  // Later rows must sort after earlier ones by created_at.
  int64_t queuedInOrder(const std::string& table, const std::string& record, const std::string& operation,
                        const Json& payload, Json next_retry = nullptr, int64_t retries = 0) {
    clock_.advance(1);
    // Mind the order of the last two arguments: this helper takes next_retry before retries, while
    // queued() takes retries first.
    return queued(table, record, operation, payload, 0, retries, next_retry);
  }

  // A manual run also takes rows that are still waiting for their next retry; an automatic one
  // leaves them. The third argument, null here, carries counts of delivered ages for the queue
  // report.
  Json prepare(bool manual = false) {
    return ok("preparePush", Json::array({manual, {{"id", "run-1"}, {"storeId", kStore}}, nullptr}));
  }
  // The result holds "changes" for the wire, "settle" for matching the answer to queue rows, and
  // "rejected" with the ids of rows refused locally.
  Json shape(const Json& batch) { return ok("shapePushBatch", Json::array({batch})); }
  // Takes the shaped batch, not the prepared one, because settling relies on the "settle" entries
  // that shaping adds.
  Json apply(const Json& shaped, const Json& answer) { return ok("applyPushAnswer", Json::array({shaped, answer})); }
  // The cloud's answer taking every change sent: each record listed with a version.
  static Json accepted(const Json& shaped) {
    // Keyed by table, then record, so two changes of one record share a single entry. Version 5 is
    // one above the seeded product's 4.
    Json versions = Json::object();
    for (const Json& change : shaped["changes"]) versions[change["table_name"].get<std::string>()][change["record_id"].get<std::string>()] = 5;
    return Json{{"success", true}, {"failed", Json::array()}, {"versions", versions}};
  }
  // Refuses the change at index and carries no "versions", so it confirms none of the others. Use
  // it with a batch of one change unless unconfirmed rows are wanted.
  static Json refusing(const Json& shaped, std::size_t index, const std::string& reason) {
    const Json& change = shaped["changes"][index];
    return Json{{"success", true},
                {"failed", Json::array({{{"id", change["id"]}, {"table_name", change["table_name"]},
                                         {"record_id", change["record_id"]}, {"reason", reason}}})}};
  }
  Json onlyBatch(bool manual = false) {
    Json prepared = prepare(manual);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot
    // stand in a function that returns Json. The line below therefore has to cope with an empty
    // list itself.
    EXPECT_EQ(prepared["batches"].size(), 1u) << prepared.dump();
    return prepared["batches"].empty() ? Json() : prepared["batches"][0];
  }
  // A row with every required column filled, so a refusal has a local row to settle.
  void seedRow(const std::string& table, const std::string& id, const std::string& extra_columns = "",
               const Json& extra_values = Json::array()) {
    // extra_columns is appended as it stands, so it must start with a comma and a space, as in ",
    // store_id, _deleted", with one entry in extra_values per name.
    std::string columns = "id, _synced" + extra_columns, marks = "?, 0";
    Json values = Json::array({id});
    for (std::size_t i = 0; i < extra_values.size(); ++i) {
      marks += ", ?";
      values.push_back(extra_values[i]);
    }
    // Asks the schema which columns must be given a value: NOT NULL, no default, not part of the
    // primary key. A new required column is then filled without a change to the tests.
    for (const Json& column : rows("SELECT name FROM pragma_table_info(?) WHERE \"notnull\" = 1 AND pk = 0 "
                                   "AND dflt_value IS NULL", Json::array({table}))) {
      // The commas around both strings make this a whole-name match. With "id, _synced,
      // first_name" in the list, ", name," is not found and name still gets its filler; a bare
      // search for "name" would hit first_name and skip it.
      if (("," + columns + ",").find(", " + column["name"].get<std::string>() + ",") != std::string::npos) continue;
      columns += ", " + column["name"].get<std::string>();
      // One text filler does for numeric columns too, since ordinary SQLite tables accept text
      // there.
      marks += ", 'x'";
    }
    // Table and column names cannot be bound as parameters, so they are joined into the statement;
    // the caller's values are bound.
    exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", values);
  }
  // Counts the whole queue, including audit rows that the core queues beside an edit, not just the
  // rows a test added by hand.
  int64_t queueSize() { return rows("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"].get<int64_t>(); }
};

// Three queue rows collapse into one change, and the answer to that one change has to settle the
// three rows behind it.
TEST_F(SyncPush, RepeatedUpdatesGoOutAsOneMergedChangeWithTheCurrentVersion) {
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}, {"_version", 1}});
  queuedInOrder("products", "p1", "UPDATE", {{"selling_price", 5}, {"_version", 2}});
  queuedInOrder("products", "p1", "UPDATE", {{"name", "c"}, {"_version", 3}});
  Json shaped = shape(onlyBatch());
  ASSERT_EQ(shaped["changes"].size(), 1u);
  // name "c" comes from the third row and replaces "a"; selling_price 5 survives from the second,
  // which the third did not mention. _version is the local row's 4, not the 1, 2 or 3 stored in
  // the payloads.
  EXPECT_EQ(shaped["changes"][0]["payload"], Json({{"name", "c"}, {"_version", 4}, {"selling_price", 5}}));
  Json answer = apply(shaped, accepted(shaped));
  // pushed counts queue rows, not changes sent: one change went out, three rows were delivered.
  // The ages below are counted per row as well.
  EXPECT_EQ(answer["pushed"], 3);
  EXPECT_EQ(queueSize(), 0);
  EXPECT_EQ(row("products", "p1")["_synced"], 1);
  EXPECT_EQ(answer["deliveredAges"]["under_1m"], 3);
}

// Merging the two updates across the delete would lose the order: the record could end up deleted
// on the server although its last local edit restored it.
TEST_F(SyncPush, UpdatesSeparatedByADeleteOrInsertAreNeverMerged) {
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}});
  queuedInOrder("products", "p1", "DELETE", {{"_deleted", 1}});
  // _deleted 0 makes this an undelete, which has meaning only after the DELETE before it.
  queuedInOrder("products", "p1", "UPDATE", {{"_deleted", 0}, {"name", "b"}});
  Json batch = onlyBatch();
  ASSERT_EQ(batch["changes"].size(), 3u);
  std::vector<std::string> operations;
  for (const Json& change : batch["changes"]) operations.push_back(change["operation"]);
  EXPECT_EQ(operations, (std::vector<std::string>{"UPDATE", "DELETE", "UPDATE"}));
}

// Goes through the core's insert and remove operations rather than hand-written queue rows, so the
// batch can also hold rows those operations queue for other records.
TEST_F(SyncPush, TwoChangesOfOneRecordGoOutInOneRequestInQueueOrderAndBothSettle) {
  // Made and removed before any push: the cloud gets the row, then its deletion.
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  ok("remove", Json::array({"customers", id}));
  Json shaped = shape(onlyBatch());
  std::vector<std::string> sent;
  // Filtering by record id leaves aside changes of other records that share the batch.
  for (const Json& change : shaped["changes"])
    if (change["record_id"] == id) sent.push_back(change["operation"]);
  ASSERT_EQ(sent, (std::vector<std::string>{"INSERT", "DELETE"}));
  for (const Json& change : shaped["changes"])
    if (change["record_id"] == id && change["operation"] == "INSERT") EXPECT_EQ(change["payload"]["first_name"], "Ada");
  // The answer names the record once, for both changes.
  Json answer = apply(shaped, accepted(shaped));
  EXPECT_TRUE(queueFor(id).empty());
  EXPECT_EQ(queueSize(), 0);
  // Nothing was merged here, so the count of settled queue rows equals the count of changes sent.
  EXPECT_EQ(answer["pushed"], static_cast<int64_t>(shaped["changes"].size()));
}

// "success" alone is no proof of delivery. A change settles when the answer names its record, and
// a row that is not named stays queued with a retry time.
TEST_F(SyncPush, AnAnswerThatConfirmsNothingLeavesEveryQueueRowInPlace) {
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}});
  queuedInOrder("products", "p1", "UPDATE", {{"name", "b"}});
  queuedInOrder("customers", "c1", "INSERT", {{"first_name", "A"}});
  Json shaped = shape(onlyBatch());
  Json answer = apply(shaped, {{"success", true}, {"failed", Json::array()}, {"versions", Json::object()}});
  EXPECT_EQ(answer["pushed"], 0);
  // Counted in queue rows: the two product updates travelled as one merged change, and the
  // customer insert makes three.
  EXPECT_EQ(answer["unconfirmed"], 3);
  // An unconfirmed change is not a failed batch; the answer could be read and was not a rejection.
  EXPECT_FALSE(answer["batchFailed"].get<bool>());
  Json left = rows("SELECT retry_count, last_error, next_retry_at FROM _sync_queue ORDER BY id");
  ASSERT_EQ(left.size(), 3u);
  for (const Json& row : left) {
    EXPECT_EQ(row["retry_count"], 1);
    EXPECT_EQ(row["last_error"], "The cloud's answer did not confirm this change, so it stays queued.");
    EXPECT_FALSE(row["next_retry_at"].is_null());
  }
  EXPECT_EQ(row("products", "p1")["_synced"], 0);

  // The next answer confirms one record by version and refuses nothing: only that one settles.
  shaped = shape(onlyBatch(true));
  answer = apply(shaped, {{"success", true}, {"versions", {{"customers", {{"c1", 1}}}}}});
  EXPECT_EQ(answer["pushed"], 1);
  // The two rows behind the merged product update, which this answer does not mention.
  EXPECT_EQ(answer["unconfirmed"], 2);
  EXPECT_EQ(queueSize(), 2);
  EXPECT_TRUE(queueFor("c1").empty());
}

// Sending a newer change past an older one that waits would reach the server out of order, for
// example a delete before its insert. So the wait of one row blocks the later rows of the same
// record.
TEST_F(SyncPush, AnAutomaticRunHoldsBackEveryRowBehindAnOlderRowThatIsBackingOff) {
  // Ten minutes ahead of the test clock, so rows with this retry time are not yet due for an
  // automatic run.
  std::string later = core::isoFromMillis(*clock_.now + 600000);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> rows;  // operation, backing off
    // Numbers of product changes expected in the batches. Two updates count as 1 in a manual run
    // because they merge; an insert followed by an update or delete stays 2.
    std::size_t automatic, manual;
  } cases[] = {
      {"update behind a waiting update", {{"UPDATE", true}, {"UPDATE", false}}, 0, 1},
      {"delete behind a waiting insert", {{"INSERT", true}, {"DELETE", false}}, 0, 2},
      {"update behind a waiting insert", {{"INSERT", true}, {"UPDATE", false}}, 0, 2},
      {"due insert before a waiting update goes", {{"INSERT", false}, {"UPDATE", true}}, 1, 2},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM _sync_queue");
    for (const auto& [operation, waiting] : c.rows)
      queuedInOrder("products", "p1", operation, {{"name", "x"}}, waiting ? Json(later) : Json(nullptr), waiting ? 1 : 0);
    queuedInOrder("customers", "c1", "INSERT", {{"first_name", "Ada"}});  // another record is never held back
    // Adds up the changes for products over the prepared batches; the comparison adds 1 or 0,
    // which leaves the customer's insert out of the count.
    auto count = [&](bool manual) {
      std::size_t n = 0;
      Json prepared = prepare(manual);
      for (const Json& batch : prepared["batches"])
        for (const Json& change : batch["changes"]) n += change["table_name"] == "products";
      return n;
    };
    // Both counts run on the same queue rows, which works because preparing a push leaves the rows
    // in the queue.
    EXPECT_EQ(count(false), c.automatic) << c.name;
    EXPECT_EQ(count(true), c.manual) << c.name;
  }
}

// 55 movements and one category make 56 changes, split 54 and 2. The split falls where it does to
// keep the backorder in the same batch as the sale it refers to.
TEST_F(SyncPush, CategoriesGoFirstAndABackorderMovementTravelsWithItsSale) {
  for (int i = 0; i < 55; ++i) {
    Json payload = {{"id", "m" + std::to_string(i)}, {"reference_type", "adjustment"}, {"reference_id", "x"}};
    // Both special movements share reference_id "sale-9"; that shared id is what ties the one at
    // index 52 to the one at index 9.
    if (i == 9) payload = {{"reference_type", "sale"}, {"reference_id", "sale-9"}};
    if (i == 52) payload = {{"reference_type", "backorder"}, {"reference_id", "sale-9"}};
    queuedInOrder("stock_movements", "m" + std::to_string(i), "INSERT", payload);
  }
  // Queued last but expected first, so that a category reaches the server before rows that may
  // refer to it.
  queuedInOrder("categories", kCategory, "INSERT", {{"name", "Tea"}});
  Json batches = prepare()["batches"];
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0]["changes"][0]["table_name"], "categories");
  // The category took one place: the sale is change 11 and its backorder change 54.
  EXPECT_EQ(batches[0]["changes"].size(), 54u);
  // What remains after the backorder at index 52: movements m53 and m54.
  EXPECT_EQ(batches[1]["changes"].size(), 2u);
}

// Three rows cover three sets of rules: an UPDATE that restores a record, an INSERT of a stock
// batch, and an UPDATE that carries a deletion flag.
TEST_F(SyncPush, ShapingStripsLocalFieldsRewritesTimesAndKeepsAnUndelete) {
  queuedInOrder("products", "p1", "UPDATE",
                {{"_deleted", 0}, {"_synced", 0}, {"_synced_at", "x"}, {"brand_name", "B"}, {"supplier_id", "s"},
                 {"updated_at", "2026-12-16T07:25:40.123Z"}, {"expiry", "2026-12-16T07:25:40"}, {"note", "2026-12-16"},
                 {"offset", "2026-12-16T07:25:40+01:00"}});
  queuedInOrder("stock_batches", "b1", "INSERT", {{"selling_price", 3}, {"quantity", 2}, {"_deleted", 0}});
  queuedInOrder("customers", "c1", "UPDATE", {{"_deleted", 1}, {"first_name", "Ada"}});
  Json changes = shape(onlyBatch())["changes"];
  ASSERT_EQ(changes.size(), 3u);
  // A full UTC or zoneless time becomes "2026-12-16 07:25:40", losing its milliseconds. A bare
  // date and a time with an offset pass unchanged; cutting off "+01:00" would shift the moment by
  // an hour. _deleted 0 stays, as it is what undeletes the row, and _version 4 is added from the
  // local row.
  EXPECT_EQ(changes[0]["payload"],
            Json({{"updated_at", "2026-12-16 07:25:40"}, {"expiry", "2026-12-16 07:25:40"}, {"note", "2026-12-16"},
                  {"offset", "2026-12-16T07:25:40+01:00"}, {"_deleted", 0}, {"_version", 4}}));
  // On this insert _deleted 0 says nothing new and is dropped, selling_price does not go out with
  // a stock batch, and the absent batch_number is filled in.
  EXPECT_EQ(changes[1]["payload"], Json({{"quantity", 2}, {"batch_number", "Opening Stock"}}));
  // A deletion travels as a DELETE operation, so a _deleted 1 inside an UPDATE is taken out while
  // the update itself still goes.
  EXPECT_FALSE(changes[2]["payload"].contains("_deleted"));
  // The wire change keeps the names of the queue's columns, so dropping or renaming one here
  // changes what the server receives.
  for (const char* column : {"id", "table_name", "record_id", "operation", "payload", "created_at", "retry_count",
                             "last_error", "next_retry_at"})
    EXPECT_TRUE(changes[0].contains(column)) << column;
}

// The check happens while shaping, before anything is sent. The bad row leaves the batch but stays
// in the queue, and the valid product beside it still goes out.
TEST_F(SyncPush, AProductWithACategoryThatIsNotAUuidIsRefusedHereAndReportedAtOnce) {
  int64_t bad = queuedInOrder("products", "p1", "UPDATE", {{"category_id", "tea"}});
  queuedInOrder("products", "p2", "INSERT", {{"category_id", kCategory}});
  Json shaped = shape(onlyBatch());
  ASSERT_EQ(shaped["changes"].size(), 1u);
  // Holds queue row ids, not record ids, so two queued changes of one product could be told apart.
  EXPECT_EQ(shaped["rejected"], Json::array({bad}));
  Json row = rows("SELECT retry_count, last_error, next_retry_at FROM _sync_queue WHERE id = ?", Json::array({bad}))[0];
  // A local refusal counts as an attempt and sets a retry time, just as a failed send does.
  EXPECT_EQ(row["retry_count"], 1);
  EXPECT_EQ(row["last_error"], "[REPORTED] Invalid category_id (not a UUID)");
  EXPECT_FALSE(row["next_retry_at"].is_null());
}

// The server's version wins: the queued edit is dropped, and the table's pull window is cleared so
// that a later pull fetches the row again.
TEST_F(SyncPush, AVersionConflictIsRecordedRewindsTheWindowAndNotifiesOnce) {
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'products', '2026-12-01T00:00:00.000Z')",
       Json::array({kStore}));
  queuedInOrder("products", "p1", "UPDATE", {{"selling_price", 9}, {"name", "x"}});
  Json shaped = shape(onlyBatch());
  Json answer = apply(shaped, refusing(shaped, 0, "version_conflict"));
  EXPECT_EQ(answer["pushed"], 0);
  EXPECT_EQ(queueSize(), 0);
  EXPECT_EQ(row("products", "p1")["_synced"], 0);  // the rewound pull brings the server's row
  Json conflict = rows("SELECT table_name, record_id, reason, fields, resolved_at FROM _sync_conflicts")[0];
  // Names of the columns the lost edit had set, sorted and joined by commas: the payload listed
  // selling_price before name.
  EXPECT_EQ(conflict, Json({{"table_name", "products"}, {"record_id", "p1"}, {"reason", "version_conflict"},
                            {"fields", "name,selling_price"}, {"resolved_at", nullptr}}));
  Json window = rows("SELECT * FROM _sync_state WHERE table_name = 'products'")[0];
  // A null last_synced_at reopens the whole table for pulling; rewound_from keeps the old position
  // and rewind_count records that it happened.
  EXPECT_TRUE(window["last_synced_at"].is_null());
  EXPECT_EQ(window["rewound_from"], "2026-12-01T00:00:00.000Z");
  EXPECT_EQ(window["rewind_count"], 1);
  ASSERT_EQ(answer["notices"].size(), 1u);
  EXPECT_EQ(answer["notices"][0],
            "A change to a product could not be saved because the record changed since this edit. The server's current "
            "version was kept.");

  // The same refusal of a change that had been sent before shows nothing.
  queuedInOrder("products", "p1", "UPDATE", {{"name", "y"}}, nullptr, 2);
  // The row was queued with retry_count 2, which marks it as sent before; with 0, as in the first
  // half, the same refusal gives a notice.
  shaped = shape(onlyBatch(true));
  EXPECT_TRUE(apply(shaped, refusing(shaped, 0, "version_conflict"))["notices"].empty());
}

// The reason decides first whether the row may be retried. A terminal refusal removes it and
// records a conflict; table and operation then decide whether the user is told and whether the
// local row counts as synced.
TEST_F(SyncPush, RefusalsAreSettledByReason) {
  // "forbidden" is the retryable case: queue row kept, no conflict, no notice. The others are
  // terminal. synced 0 leaves the local row to be replaced by a pull; synced 1, for
  // permission_denied and audit_logs, closes it. For sale_items a refused INSERT gives a notice
  // and a refused UPDATE does not.
  struct Case {
    std::string table, operation, reason;
    bool queue_kept;
    Json synced;
    std::size_t notices;
    bool conflict;
  } cases[] = {
      {"products", "UPDATE", "forbidden", true, 0, 0, false},
      {"products", "UPDATE", "stale_timestamp", false, 0, 1, true},
      {"purchase_orders", "UPDATE", "quantity_received_exceeds_ordered", false, 0, 1, true},
      {"products", "UPDATE", "permission_denied", false, 1, 0, true},
      {"audit_logs", "INSERT", "version_conflict", false, 1, 0, true},
      {"sale_items", "UPDATE", "version_conflict", false, 0, 0, true},
      {"sale_items", "INSERT", "version_conflict", false, 0, 1, true},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM _sync_queue");
    exec("DELETE FROM _sync_conflicts");
    // Clears the previous case's r1, which seedRow would otherwise collide with when a table comes
    // up twice.
    exec("DELETE FROM " + c.table);
    seedRow(c.table, "r1");
    queuedInOrder(c.table, "r1", c.operation, {{"note", "n"}});
    Json shaped = shape(onlyBatch(true));
    Json answer = apply(shaped, refusing(shaped, 0, c.reason));
    std::string label = c.table + "/" + c.operation + "/" + c.reason;
    EXPECT_EQ(queueSize(), c.queue_kept ? 1 : 0) << label;
    EXPECT_EQ(row(c.table, "r1")["_synced"], c.synced) << label;
    EXPECT_EQ(answer["notices"].size(), c.notices) << label;
    EXPECT_EQ(rows("SELECT * FROM _sync_conflicts").size(), c.conflict ? 1u : 0u) << label;
    if (c.queue_kept) {
      Json kept = rows("SELECT retry_count, last_error FROM _sync_queue")[0];
      EXPECT_EQ(kept["retry_count"], 1) << label;
      // The server's reason is stored word for word as the row's last error.
      EXPECT_EQ(kept["last_error"], c.reason) << label;
    }
  }
}

// Above some number of refusals a single summary replaces separate notices; six is enough for
// that.
TEST_F(SyncPush, SixTerminalRefusalsGiveOneNoticeWithTheCount) {
  Json failed = Json::array();
  // Six different customers, because changes of one record could merge or be ordered behind each
  // other.
  for (int i = 0; i < 6; ++i) queuedInOrder("customers", "c" + std::to_string(i), "INSERT", {{"first_name", "A"}});
  Json shaped = shape(onlyBatch());
  // These entries carry just the queue id and a reason, without table or record, so the id is
  // enough to find the refused change.
  for (const Json& change : shaped["changes"])
    failed.push_back({{"id", change["id"]}, {"reason", "version_conflict"}});
  Json answer = apply(shaped, {{"success", true}, {"failed", failed}});
  ASSERT_EQ(answer["notices"].size(), 1u);
  EXPECT_EQ(answer["notices"][0],
            "6 changes could not be saved because the records changed since those edits. The server's current versions "
            "were kept.");
}

// When the answer as a whole is a refusal or cannot be read, it says nothing about single changes,
// so both rows are kept, count one attempt and store the same error.
TEST_F(SyncPush, ARejectedOrUnreadableAnswerBacksOffEveryRowOfTheBatch) {
  // The last case is the subtle one: success is true, but "failed" is text instead of a list.
  // Taking it as "nothing failed" could settle rows the server had refused, so the batch fails.
  struct Case {
    Json answer;
    std::string error;
  } cases[] = {
      {{{"success", false}, {"message", "Maintenance"}}, "Maintenance"},
      {{{"success", false}}, "Sync batch rejected by server"},
      {"<html>", "Sync batch rejected by server"},
      {{{"success", true}, {"failed", "all"}}, "The server's answer to a sync push could not be read."},
  };
  for (const Case& c : cases) {
    // The previous case left its rows waiting for a retry, and an automatic run would hold new
    // rows of the same records behind them.
    exec("DELETE FROM _sync_queue");
    queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}});
    queuedInOrder("customers", "c1", "INSERT", {{"first_name", "A"}});
    Json answer = apply(shape(onlyBatch()), c.answer);
    EXPECT_TRUE(answer["batchFailed"].get<bool>()) << c.answer.dump();
    for (const Json& row : rows("SELECT retry_count, last_error FROM _sync_queue")) {
      EXPECT_EQ(row["retry_count"], 1);
      EXPECT_EQ(row["last_error"], c.error);
    }
  }
}

// The answer belongs to the payload that was sent. If the queue row has changed since, removing it
// would lose the newer edit, so it has to be compared before it is settled.
TEST_F(SyncPush, AnEditMadeWhileTheBatchWasInFlightWaitsForTheNextPush) {
  std::string id = ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  Json first = shape(onlyBatch());
  // Delivers the insert first, so that the customer's later edits are held in one queued UPDATE.
  apply(first, accepted(first));
  ok("update", Json::array({"customers", id, {{"first_name", "Bea"}}}));
  Json shaped = shape(onlyBatch());
  // The till edits the record again before the answer arrives: the queued UPDATE absorbs it.
  ok("update", Json::array({"customers", id, {{"last_name", "Obi"}}}));
  Json confirmed = accepted(shaped);
  // Replaces the 5 that accepted() writes, to show below that the local row takes its version from
  // this answer.
  confirmed["versions"]["customers"][id] = 2;
  Json answer = apply(shaped, confirmed);
  EXPECT_EQ(answer["pushed"], 1);  // the audit row of the edit went; the customer's row stays
  Json left = queueFor(id);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Json::parse(left[0]["payload"].get<std::string>())["last_name"], "Obi");
  // Still unsynced, since the Obi edit has not been sent.
  EXPECT_EQ(row("customers", id)["_synced"], 0);
  // The new version is stored although the queue row stays. Shaping reads _version from the local
  // row, so the next push goes out with the server's 2 and not with an outdated number.
  EXPECT_EQ(row("customers", id)["_version"], 2);
}

// Table names in an answer select local tables, so names that are not synced tables here must have
// no effect, whether internal, belonging to SQLite itself or holding SQL text. The valid entries
// beside them are still applied.
TEST_F(SyncPush, ServerTableNamesCountOnlyForSyncedTablesHere) {
  // Soft-deleted, unlike the next row. The answer lists both ids as purged, and this flag alone
  // separates them.
  seedRow("customers", "gone", ", store_id, _deleted", Json::array({kStore, 1}));
  seedRow("customers", "alive", ", store_id, _deleted", Json::array({kStore, 0}));
  queuedInOrder("customers", "alive", "UPDATE", {{"first_name", "A"}});
  Json shaped = shape(onlyBatch());
  Json answer = apply(
      shaped, {{"success", true},
               {"failed", Json::array()},
               {"versions", {{"_sync_queue", {{"1", 99}}}, {"sqlite_master", {{"x", 1}}}, {"customers\"; DROP TABLE products; --", {{"alive", 7}}},
                             {"customers", {{"alive", 7}, {"gone", "seven"}}}}},
               {"purged_ids", {{"_sync_queue", {1}}, {"feedback", {"x"}}, {"customers", {"gone", "alive"}}}},
               {"id_map", {{"products", {{"p1", "p9"}}}}}});
  EXPECT_EQ(answer["pushed"], 1);
  EXPECT_EQ(row("customers", "alive")["_version"], 7);
  EXPECT_TRUE(row("customers", "gone").is_null());   // soft-deleted: purged
  EXPECT_FALSE(row("customers", "alive").is_null());  // live: kept
  EXPECT_FALSE(row("products", "p1").is_null());      // products are never remapped
  // Looks in the schema itself to show that the table still exists after the entry whose name
  // contains a DROP statement.
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'products'")[0]["n"], 1);
}

// p1 and p2 are both soft-deleted and listed as purged, but a live stock batch still points at p1.
// Removing it would leave that batch without its product.
TEST_F(SyncPush, APurgedRowThatALiveRowStillNeedsIsKeptAndTheBatchStillSettles) {
  exec("UPDATE products SET _deleted = 1 WHERE id = 'p1'");
  exec("INSERT INTO stock_batches (id, product_id, store_id, quantity, _deleted) VALUES ('b1', 'p1', ?, 3, 0)",
       Json::array({kStore}));
  exec("INSERT INTO products (id, name, store_id, _deleted) VALUES ('p2', 'old', ?, 1)", Json::array({kStore}));
  queuedInOrder("customers", "c1", "INSERT", {{"first_name", "A"}});
  // Uses call() instead of ok() because the log lines sit beside "result" in the outer reply.
  Json answer = call("applyPushAnswer",
                     Json::array({shape(onlyBatch()), {{"success", true},
                                                       {"versions", {{"customers", {{"c1", 1}}}}},
                                                       {"purged_ids", {{"products", {"p1", "p2"}}}}}}));
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  // The customer's change settles even though one of the purges in the same answer could not be
  // carried out.
  EXPECT_EQ(answer["result"]["pushed"], 1);
  EXPECT_FALSE(row("products", "p1").is_null());
  EXPECT_TRUE(row("products", "p2").is_null());
  bool logged = false;
  // Searches the dumped text of each log line, so the test does not depend on how a line is
  // structured.
  for (const Json& line : answer.value("logs", Json::array())) logged |= line.dump().find("Kept purged products/p1") != std::string::npos;
  EXPECT_TRUE(logged) << answer.dump();
}

// The id_map says the server already has this category under another id. The local copy goes, and
// references to the old id have to follow in products as well as in payloads still queued;
// otherwise later pushes would name a category that is gone.
TEST_F(SyncPush, AMergedCategoryMovesItsProductsAndRequeuesThem) {
  exec("INSERT INTO categories (id, name, store_id, _synced) VALUES (?, 'Tea', ?, 0)", Json::array({kCategory, kStore}));
  exec("UPDATE products SET category_id = ?, _synced = 1 WHERE id = 'p1'", Json::array({kCategory}));
  // Same category but another store, to show that the move is limited to the store being pushed.
  exec("INSERT INTO products (id, name, store_id, category_id, _synced) VALUES ('other', 'x', 'store-2', ?, 1)",
       Json::array({kCategory}));
  queuedInOrder("categories", kCategory, "INSERT", {{"id", kCategory}, {"name", "Tea"}});
  // The old id sits inside a longer text, so the rewrite has to work on the payload's text and not
  // just on fields equal to the id.
  int64_t pending = queuedInOrder("stock_movements", "m1", "INSERT", {{"note", std::string("category ") + kCategory}});
  // The category is sorted first, so index 0 is the category and index 1 the movement.
  Json shaped = shape(prepare()["batches"][0]);
  shaped["settle"].erase(1);  // only the category is answered here; the movement stays queued
  // "settle" and "changes" run in parallel, so the same index is removed from both.
  shaped["changes"].erase(1);
  apply(shaped, {{"success", true}, {"id_map", {{"categories", {{kCategory, kServerCategory}}}}}});
  EXPECT_TRUE(row("categories", kCategory).is_null());
  EXPECT_EQ(row("products", "p1")["category_id"], kServerCategory);
  // p1 was seeded as synced; the new category_id is a local change the server has not seen, so it
  // is marked unsynced and queued again.
  EXPECT_EQ(row("products", "p1")["_synced"], 0);
  EXPECT_EQ(row("products", "other")["category_id"], kCategory);  // another store's product is not touched
  Json requeued = queueFor("p1");
  ASSERT_EQ(requeued.size(), 1u);
  EXPECT_EQ(requeued[0]["operation"], "INSERT");
  EXPECT_EQ(Json::parse(requeued[0]["payload"].get<std::string>())["category_id"], kServerCategory);
  Json movement = rows("SELECT payload FROM _sync_queue WHERE id = ?", Json::array({pending}))[0];
  EXPECT_EQ(Json::parse(movement["payload"].get<std::string>())["note"], std::string("category ") + kServerCategory);
}

// A later accepted change shows that the record is in step with the server again, so its open
// conflict is closed without a separate call.
TEST_F(SyncPush, AcceptanceResolvesTheRecordsEarlierConflicts) {
  ok("recordTerminalConflict", Json::array({{{"table_name", "products"}, {"record_id", "p1"}, {"reason", "version_conflict"}}}));
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}});
  Json shaped = shape(onlyBatch());
  apply(shaped, accepted(shaped));
  EXPECT_TRUE(ok("getUnresolvedConflicts", Json::array({"products", {"p1"}})).empty());
}

// Besides batches, preparing gives the figures a run reports. The single row is not yet due, so
// there is no batch, but it still counts in the depth.
TEST_F(SyncPush, PrepareAnswersTheReportsAndTheQueueDepth) {
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}}, core::isoFromMillis(*clock_.now + 60000), 6);
  ok("recordCommandResult", Json::array({"cmd-1", "applied", "requeued 1 row(s)"}));
  Json prepared = ok("preparePush", Json::array({false, {{"storeId", kStore}}, {{"under_1m", 2}}}));
  EXPECT_TRUE(prepared["batches"].empty());
  EXPECT_EQ(prepared["queueDepth"], 1);
  EXPECT_EQ(prepared["pendingResults"], 1);
  EXPECT_EQ(prepared["reports"]["queue_state"]["queue_depth"], 1);
  // The third argument of preparePush is passed on into the report as delivered_ages.
  EXPECT_EQ(prepared["reports"]["queue_state"]["delivered_ages"], Json({{"under_1m", 2}}));
  // attempts is the queue row's retry_count, 6 here.
  EXPECT_EQ(prepared["reports"]["queue_state"]["stuck"][0]["attempts"], 6);
  EXPECT_TRUE(prepared["reports"]["stock_fingerprint"].is_object());
  // Without run details there is no store to report on, so queue_state is null and the call still
  // succeeds.
  Json storeless = ok("preparePush", Json::array({false, nullptr, nullptr}));
  EXPECT_TRUE(storeless["reports"]["queue_state"].is_null());
}

// Seven commands run as one list, and a refused one does not stop those after it. Results are
// stored as well as returned, and stay until they are deleted by id.
TEST_F(SyncPush, OperatorCommandsAreCarriedOutAndTheirResultsWaitForDelivery) {
  int64_t stuck = queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}}, core::isoFromMillis(*clock_.now + 60000), 7);
  exec("INSERT INTO feedback (id, type, content, _synced) VALUES ('f1', 'bug', 'x', 0)");
  queuedInOrder("feedback", "f1", "INSERT", {{"content", "x"}});
  // Order matters: "retry" on p1 runs before "abandon" on p1, and the refusal of the second must
  // leave the reset row in place. Command 5 has a numeric id, which comes back as the text "5".
  Json results = ok("applySyncCommands",
                    Json::array({Json::array({{{"id", "1"}, {"action", "retry"}, {"table_name", "products"}, {"record_id", "p1"}},
                                              {{"id", "2"}, {"action", "retry"}, {"table_name", "products"}, {"record_id", "none"}},
                                              {{"id", "3"}, {"action", "abandon"}, {"table_name", "products"}, {"record_id", "p1"}},
                                              {{"id", "4"}, {"action", "abandon"}, {"table_name", "feedback"}, {"record_id", "f1"}},
                                              {{"id", 5}, {"action", "send_payload"}},
                                              {{"id", "6"}, {"action", "send_device_report"}},
                                              {{"id", "7"}, {"action", "reboot"}}})}));
  Json expected = Json::array({{{"id", "1"}, {"status", "applied"}, {"result", "requeued 1 row(s)"}},
                               {{"id", "2"}, {"status", "refused"}, {"result", "no matching queue row"}},
                               {{"id", "3"}, {"status", "refused"}, {"result", "products holds business data and cannot be abandoned"}},
                               {{"id", "4"}, {"status", "applied"}, {"result", "discarded 1 queued row(s)"}},
                               {{"id", "5"}, {"status", "refused"}, {"result", "send_payload is not implemented yet"}},
                               {{"id", "6"}, {"status", "refused"}, {"result", "could not deliver the report"}},
                               {{"id", "7"}, {"status", "refused"}, {"result", "unknown action: reboot"}}});
  EXPECT_EQ(results, expected);
  Json retried = rows("SELECT retry_count, next_retry_at, last_error FROM _sync_queue WHERE id = ?", Json::array({stuck}))[0];
  // A retry clears the count, the waiting time and the error, so the row is due in the next
  // automatic run.
  EXPECT_EQ(retried, Json({{"retry_count", 0}, {"next_retry_at", nullptr}, {"last_error", nullptr}}));
  // Abandoning removes the queue row and also marks the record synced. Left at 0 without a queue
  // row, it would look like an orphan and could be queued again.
  EXPECT_EQ(row("feedback", "f1")["_synced"], 1);
  EXPECT_EQ(ok("readPendingCommandResults", Json::array()), expected);
  // The argument limits how many results are read. Reading removes none, as the delete below still
  // finds seven.
  EXPECT_EQ(ok("readPendingCommandResults", Json::array({2})).size(), 2u);
  EXPECT_EQ(ok("deleteCommandResults", Json::array({{"1", "2", "3", "4", "5", "6", "7"}})), 7);
  EXPECT_TRUE(ok("readPendingCommandResults", Json::array()).empty());
}

// Fills the table to exactly 500 rows, so one more record forces a removal. Resolved rows go
// first, then the oldest detection.
TEST_F(SyncPush, ConflictRecordsKeepAtMost500RowsSpendingResolvedOnesFirst) {
  // Row i is detected at second i % 60, so times repeat and ties occur. Only r250 is resolved, and
  // with second 10 it is not among the oldest, which shows that being resolved outweighs age.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
       "INSERT INTO _sync_conflicts (table_name, record_id, reason, detected_at, resolved_at) "
       "SELECT 'products', 'r' || i, 'version_conflict', printf('2026-01-01T00:00:%02d.000Z', i % 60), "
       "CASE WHEN i = 250 THEN '2026-02-01T00:00:00.000Z' END FROM n");
  ok("recordTerminalConflict", Json::array({{{"table_name", "products"}, {"record_id", "new"}, {"reason", "stale_timestamp"}, {"fields", "name"}}}));
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM _sync_conflicts")[0]["n"], 500);
  EXPECT_TRUE(rows("SELECT 1 FROM _sync_conflicts WHERE record_id = 'r250'").empty());
  ok("recordTerminalConflict", Json::array({{{"table_name", "products"}, {"record_id", "newer"}, {"reason", "stale_timestamp"}}}));
  // No resolved row left: the oldest detection goes (r60 has second 00, the lowest id among them).
  EXPECT_TRUE(rows("SELECT 1 FROM _sync_conflicts WHERE record_id = 'r60'").empty());
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM _sync_conflicts")[0]["n"], 500);

  // r1 comes first although it is asked for second: the result does not follow the order of the
  // ids given. That is why index 1 is "new" below.
  Json unresolved = ok("getUnresolvedConflicts", Json::array({"products", {"new", "r1"}}));
  ASSERT_EQ(unresolved.size(), 2u);
  EXPECT_EQ(unresolved[0]["record_id"], "r1");
  // An empty id list selects nothing; it does not mean the whole table.
  EXPECT_TRUE(ok("getUnresolvedConflicts", Json::array({"products", Json::array()})).empty());
  // Two ways to close a conflict, by its own id and by table and record; both answer how many rows
  // they resolved.
  EXPECT_EQ(ok("resolveConflictsById", Json::array({{unresolved[1]["id"]}})), 1);
  EXPECT_EQ(ok("resolveConflictsForRecords", Json::array({{{{"table_name", "products"}, {"record_id", "r1"}}}})), 1);
  EXPECT_TRUE(ok("getUnresolvedConflicts", Json::array({"products", {"new", "r1"}})).empty());
}

// A conflict without a recorded field list (null) might concern the field asked about, so it
// counts as touching it. Otherwise whole names are compared: neither "nam" in "name,price" nor
// "price" in "unit_price" matches.
TEST_F(SyncPush, ConflictFieldHelpers) {
  struct Case {
    Json fields;
    const char* field;
    bool touched;
  } cases[] = {{nullptr, "name", true},        {"", "name", true},          {"name,price", "name", true},
               {"name,price", "price", true}, {"name,price", "nam", false}, {"unit_price", "price", false}};
  for (const Case& c : cases)
    EXPECT_EQ(ok("conflictTouchedField", Json::array({{{"fields", c.fields}}, c.field})), c.touched) << c.fields << " " << c.field;
  // Names come out sorted. _version is bookkeeping and not an edited field, so a payload holding
  // nothing else gives null.
  EXPECT_EQ(ok("conflictFieldList", Json::array({{{"z", 1}, {"_version", 2}, {"a", 3}}})), "a,z");
  EXPECT_TRUE(ok("conflictFieldList", Json::array({{{"_version", 2}}})).is_null());
}

// Checked against an interval of 1000 ms. The limit is inclusive: 999 ms ago has not elapsed, 1000
// has. Numbers, numbers as text and ISO times are read; null or unreadable text counts as elapsed,
// so a damaged value cannot block the work for good.
TEST_F(SyncPush, IntervalElapsed) {
  int64_t now = 1'800'000'000'000;
  struct Case {
    Json value;
    bool elapsed;
  } cases[] = {
      {nullptr, true},
      {"not a time", true},
      {now - 999, false},
      {now - 1000, true},
      {std::to_string(now - 10), false},
      {core::isoFromMillis(now - 500), false},
      {core::isoFromMillis(now - 5000), true},
      {now + 60000, true},  // a time in the future counts as elapsed
  };
  for (const Case& c : cases)
    EXPECT_EQ(ok("isIntervalElapsed", Json::array({c.value, 1000, now})), c.elapsed) << c.value.dump();
}

// Ages are measured from the newest pull window, not from the device clock, so a wrong clock does
// not by itself expire rows.
TEST_F(SyncPush, SyncedAuditRowsPastTheRetentionArePrunedOnceADay) {
  int64_t window = *clock_.now - 86'400'000;  // the newest pull window is a day old: it sets the clock
  exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'sales', ?)",
       Json::array({kStore, core::isoFromMillis(window)}));
  // Ages count back from the window, so 731 and 729 days lie just on either side of the retention
  // limit.
  auto audit = [&](const std::string& id, int64_t age_days, int synced) {
    exec("INSERT INTO audit_logs (id, action, table_name, record_id, created_at, _synced) VALUES (?, 'X', 't', 'r', ?, ?)",
         Json::array({id, core::isoFromMillis(window - age_days * 86'400'000), synced}));
  };
  for (int i = 0; i < 450; ++i) audit("old" + std::to_string(i), 731, 1);
  audit("recent", 729, 1);
  audit("unsynced", 800, 0);
  // Old and marked synced, but it gets a queue row next; that pending row has to protect it.
  audit("queued", 800, 1);
  queuedInOrder("audit_logs", "queued", "INSERT", {{"id", "queued"}});
  Json pruned = ok("pruneSyncedAuditLogs", Json::array({Json::object()}));
  EXPECT_EQ(pruned["deleted"], 450);
  EXPECT_EQ(pruned["marker"], core::isoFromMillis(window));
  // The survivors are "recent", "unsynced" and "queued".
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM audit_logs")[0]["n"], 3);
  audit("old-again", 900, 1);
  // The returned marker is handed back in. The window has not moved since, so the call does
  // nothing, returns a null marker and leaves the 900-day-old row until force is given.
  Json again = ok("pruneSyncedAuditLogs", Json::array({{{"marker", pruned["marker"]}}}));
  EXPECT_EQ(again["deleted"], 0);
  EXPECT_TRUE(again["marker"].is_null());
  EXPECT_EQ(ok("pruneSyncedAuditLogs", Json::array({{{"marker", pruned["marker"]}, {"force", true}}}))["deleted"], 1);
}

// An orphan is a live row marked unsynced with no queue row, which no push would pick up. Queuing
// it again gives it a way out, and the new queue row keeps a second call from adding another.
TEST_F(SyncPush, OrphanedRowsAreQueuedOnce) {
  // c1 and c2 qualify: NULL in _synced reads as unsynced and NULL in _deleted as live. c3 is
  // synced, c4 is deleted, and c5 gets a queue row below.
  exec("INSERT INTO customers (id, first_name, last_name, created_at, _synced, _deleted) VALUES "
       "('c1', 'Ada', NULL, '2026-01-01T00:00:00.000Z', 0, 0), ('c2', 'Bea', NULL, NULL, NULL, NULL), "
       "('c3', 'Cy', NULL, NULL, 1, 0), ('c4', 'Di', NULL, NULL, 0, 1), ('c5', 'Ed', NULL, NULL, 0, 0)");
  queuedInOrder("customers", "c5", "UPDATE", {{"first_name", "Ed"}});
  Json counts = ok("requeueOrphanedRows", Json::array({{"customers", "products", "_sync_queue", "nope"}}));
  // The one product is p1 from SetUp. A table that is internal or unknown answers 0 instead of
  // failing the call.
  EXPECT_EQ(counts, Json({{"customers", 2}, {"products", 1}, {"_sync_queue", 0}, {"nope", 0}}));
  Json c1 = queueFor("c1")[0];
  EXPECT_EQ(c1["operation"], "INSERT");
  // Taken from the record itself and not from the clock, so the queue row keeps the time the
  // record was created.
  EXPECT_EQ(c1["created_at"], "2026-01-01T00:00:00.000Z");
  Json payload = Json::parse(c1["payload"].get<std::string>());
  EXPECT_FALSE(payload.contains("last_name"));
  EXPECT_EQ(payload["first_name"], "Ada");
  EXPECT_EQ(ok("requeueOrphanedRows", Json::array({{"customers"}})), Json({{"customers", 0}}));
  exec("INSERT INTO customers (id, first_name, _synced) VALUES ('c6', 'Fe', 0), ('c7', 'Gu', 0)");
  // The second argument narrows the search to given ids per table: c7 is queued and c6 passed
  // over. An empty list selects no rows.
  EXPECT_EQ(ok("requeueOrphanedRows", Json::array({{"customers", "products"}, {{"customers", {"c7"}}, {"products", Json::array()}}})),
            Json({{"customers", 1}, {"products", 0}}));
  EXPECT_EQ(ok("serializeRequeuePayload", Json::array({{{"a", 1}, {"b", nullptr}}})), Json({{"a", 1}}));
}

// Batches come back from the caller as plain JSON, so their shape is checked before use. The first
// lacks the fields of a real change; the second names its queue row by the text "1", where queue
// ids are integers.
TEST_F(SyncPush, AForeignBatchIsRefusedAsAnArgument) {
  Json answer = call("shapePushBatch", Json::array({{{"changes", {{{"id", "x"}}}}}}));
  EXPECT_EQ(answer["code"], "INVALID_ARGUMENT");
  answer = call("applyPushAnswer", Json::array({{{"settle", {{{"id", 1}, {"table_name", "products"}, {"record_id", "p1"},
                                                              {"operation", "UPDATE"}, {"rows", {{{"id", "1"}}}}}}}}, nullptr}));
  EXPECT_EQ(answer["code"], "INVALID_ARGUMENT");
}

// Shaping counts as a write because it records local refusals in the queue.
TEST_F(SyncPush, WritingOperationsAreRefusedDuringAnInspection) {
  queuedInOrder("products", "p1", "UPDATE", {{"name", "a"}});
  // Prepared before the inspection is switched on, since preparePush is itself refused from then
  // on.
  Json batch = onlyBatch();
  ok("setReadOnlyInspection", Json::array({true}));
  for (const auto& [op, args] : std::vector<std::pair<std::string, Json>>{
           {"preparePush", Json::array({false})}, {"shapePushBatch", Json::array({batch})},
           {"applySyncCommands", Json::array({Json::array()})}, {"pruneSyncedAuditLogs", Json::array({Json::object()})}})
    EXPECT_EQ(call(op, args)["code"], "READ_ONLY_INSPECTION") << op;
  EXPECT_EQ(queueSize(), 1);
}

// The local user row moves when three things agree: the profile belongs to the signed-in user, its
// store is among those the refusal offers, and the row still holds the refused store. Otherwise
// the answer is null and the row stays as it was.
TEST_F(SyncPush, ARefusedStoreFollowsTheUserToTheStoreTheCloudNowGivesThem) {
  // storeId is the store that was refused; accessibleStores lists the ones offered instead, and
  // its entry supplies the name in the answer.
  const Json refusal = {{"storeId", kStore}, {"accessibleStores", {{{"id", "store-two"}, {"name", "Harbour Road"}}}}};
  struct Case {
    const char* name;
    Json current_user;
    Json profile;
    const char* local_store;
    Json answer;
    const char* store_after;
  };
  const Json moved = {{"id", "store-two"}, {"name", "Harbour Road"}};
  // The second case gives the cloud id as the number 7 and the local one as "7", which must count
  // as the same user. In the "already moved" case the local row holds store-three, so an outdated
  // refusal must not overwrite it.
  const std::vector<Case> cases = {
      {"the profile's store is offered", "u1", {{"id", "u1"}, {"store_id", "store-two"}}, kStore, moved, "store-two"},
      {"a numeric cloud id", "7", {{"id", 7}, {"store_id", "store-two"}}, kStore, moved, "store-two"},
      {"no signed-in user", nullptr, {{"id", "u1"}, {"store_id", "store-two"}}, kStore, nullptr, kStore},
      {"another user's profile", "u1", {{"id", "u2"}, {"store_id", "store-two"}}, kStore, nullptr, kStore},
      {"a store not offered", "u1", {{"id", "u1"}, {"store_id", "store-nine"}}, kStore, nullptr, kStore},
      {"the row already moved", "u1", {{"id", "u1"}, {"store_id", "store-two"}}, "store-three", nullptr, "store-three"},
      {"a profile that is no object", "u1", "oops", kStore, nullptr, kStore},
  };
  for (const Case& item : cases) {
    exec("DELETE FROM users");
    // With nobody signed in a row for u1 is still seeded, so the test can show that it was left
    // alone.
    std::string id = item.current_user.is_string() ? item.current_user.get<std::string>() : "u1";
    // Passing store_id as an extra column keeps seedRow from putting its filler there.
    seedRow("users", id, ", store_id", Json::array({item.local_store}));
    ok("setCurrentUser", Json::array({item.current_user}));
    EXPECT_EQ(ok("followReassignedStore", Json::array({refusal, item.profile})), item.answer) << item.name;
    EXPECT_EQ(rows("SELECT store_id FROM users WHERE id = ?", Json::array({id}))[0]["store_id"], item.store_after) << item.name;
    EXPECT_EQ(queueSize(), 0) << item.name << ": the cloud already holds the move";
  }
  // A refusal without accessibleStores is an argument error, unlike a profile of the wrong type,
  // which just gives null.
  EXPECT_EQ(call("followReassignedStore", Json::array({{{"storeId", kStore}}, nullptr}))["code"], "INVALID_ARGUMENT");
}

}  // namespace
