// The crash log's database steps and the push telemetry, through the core's call surface
// over a real database file that the test also reads directly.
#include "crash/limits.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

Json page(const std::string& fingerprint = "sync-run|Boom|at run (sync.ts:1:1)") {
  return Json{{"url", "https://app.example/pos"}, {"userAgent", "UA/1"},        {"platform", "web"},
              {"timestamp", "2026-12-16T07:00:00.000Z"}, {"deviceId", "TVR-ABCDEFGHI"}, {"deviceLabel", "Chrome on Linux"},
              {"fingerprint", fingerprint}};
}

// Builds the positional arguments of logCrash: the error, the fatal flag, the context and the
// page. Without a fingerprint from the caller, one is built from the message, so different
// messages count as different crashes.
Json crashArgs(const std::string& message, const Json& context = Json::object(), const std::string& fingerprint = "") {
  return Json::array({Json{{"message", message}, {"stack", "Error: " + message + "\n    at run (sync.ts:1:1)"}}, false, context,
                      page(fingerprint.empty() ? "sync-run|" + message + "|at run (sync.ts:1:1)" : fingerprint)});
}

class CrashLog : public coretest::CoreOnFile {
 protected:
  Json crashRows() { return rows("SELECT * FROM feedback WHERE type = 'bug' ORDER BY created_at, rowid"); }
};

// logCrash looks for an unsynced row with the same fingerprint. If there is one, it raises that
// row's count and keeps its id; otherwise it inserts a new row with a count of 1.
TEST_F(CrashLog, RepeatsCoalesceOnTheNewestUnsyncedRowAndAnUnsyncedRepeatStartsANewOne) {
  ok("setCurrentUser", Json::array({"user-7"}));
  Json first = ok("logCrash", crashArgs("Boom", Json{{"area", "sync-run"}}));
  EXPECT_EQ(first["occurrenceCount"], 1);
  clock_.advance(1000);
  ok("logCrash", crashArgs("Boom", Json{{"area", "sync-run"}}));
  clock_.advance(1000);
  Json third = ok("logCrash", crashArgs("Boom", Json{{"area", "sync-run"}}));
  EXPECT_EQ(third["id"], first["id"]);
  EXPECT_EQ(third["occurrenceCount"], 3);

  Json stored = crashRows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["occurrence_count"], 3);
  EXPECT_EQ(stored[0]["user_id"], "user-7");
  EXPECT_EQ(stored[0]["status"], "pending");
  EXPECT_EQ(stored[0]["contact_email"], "system@tavimor.example");
  // Two advances of 1000 ms from 07:25:40.123 give 42.123, so the last occurrence comes from the
  // core's clock and not from the page's timestamp of 07:00.
  EXPECT_EQ(stored[0]["last_occurred_at"], "2026-12-16T07:25:42.123Z");
  std::string content = stored[0]["content"];
  EXPECT_EQ(content.rfind("[CRASH] [WEB] Boom\n\nDevice: Chrome on Linux (TVR-ABCDEFGHI)\nContext: {\"area\":\"sync-run\"}\n\nStack:\n", 0), 0u)
      << content;
  // The note follows the URL directly, so a later repeat has to replace the earlier note instead
  // of adding its own after it.
  EXPECT_TRUE(content.ends_with("URL: https://app.example/pos\n\n(Repeated 3 times, most recently 2026-12-16T07:25:42.123Z)"))
      << content;
  // Every crash row travels with the sync: its INSERT and the repeats' UPDATEs are queued.
  Json queued = queueFor(first["id"]);
  ASSERT_EQ(queued.size(), 3u) << queued.dump();
  EXPECT_EQ(queued[0]["operation"], "INSERT");

  // Another message is another row; once synced, a repeat starts a fresh row.
  ok("logCrash", crashArgs("Other"));
  // Marking the row synced takes it out of the lookup, so the next Boom gets its own row and a
  // count of 1. Together with Other that makes three rows.
  exec("UPDATE feedback SET _synced = 1 WHERE id = ?", Json::array({first["id"]}));
  Json again = ok("logCrash", crashArgs("Boom", Json{{"area", "sync-run"}}));
  EXPECT_NE(again["id"], first["id"]);
  EXPECT_EQ(again["occurrenceCount"], 1);
  EXPECT_EQ(crashRows().size(), 3u);
}

TEST_F(CrashLog, ContentKeepsEveryLimitAndTheRepeatNoteFits) {
  std::string huge(20000, 'x');
  Json where = page("f");
  where["url"] = "https://app.example/" + huge;  // the address is never cut on its own
  Json args = Json::array({Json{{"message", huge}, {"stack", huge}}, true, Json{{"blob", huge}}, where});
  ok("setCurrentUser", Json::array({nullptr}));
  ok("logCrash", args);
  Json stored = crashRows();
  ASSERT_EQ(stored.size(), 1u);
  std::string content = stored[0]["content"];
  // The address alone is 20 + 20000 = 20020 units long, so even with message and stack cut, the
  // joined content passes the limit and is cut once more as a whole, to exactly 16000.
  EXPECT_EQ(core::crash::jsLength(content), 16000u);
  EXPECT_EQ(content.rfind("[CRASH] [WEB] FATAL: " + std::string(2000, 'x') + "\xE2\x80\xA6[truncated]\n\n", 0), 0u);
  EXPECT_EQ(stored[0]["user_id"], "anonymous");
  // The first content already fills all 16000 units. The repeat has to shorten the body to make
  // room for its note: a plain append would pass the limit, and a cut at the end would lose the
  // note.
  ok("logCrash", args);
  content = crashRows()[0]["content"].get<std::string>();
  EXPECT_LE(core::crash::jsLength(content), 16000u);
  EXPECT_TRUE(content.ends_with("times, most recently 2026-12-16T07:25:40.123Z)"));
}

TEST_F(CrashLog, FlushInsertsAllRecordsInOneTransactionAndNeverTwice) {
  Json records = Json::array();
  for (int i = 0; i < 3; ++i)
    records.push_back(Json{{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(i)},
                           {"message", "Early " + std::to_string(i)},
                           {"stack", "at boot"},
                           {"url", "https://app.example/"},
                           {"userAgent", "UA/1"},
                           {"platform", "ostra"},
                           {"timestamp", "2026-12-16T06:00:0" + std::to_string(i) + ".000Z"},
                           {"isFatal", i == 0},
                           {"fingerprint", "|Early " + std::to_string(i) + "|at boot"}});
  // A bad record in the middle: nothing of the batch lands.
  Json broken = records;
  broken[1]["fingerprint"] = 42;
  Json failed = call("flushPendingCrashes", Json::array({broken}));
  EXPECT_EQ(failed["code"], "INVALID_ARGUMENT");
  Json refused = records;
  refused.push_back(Json{{"id", "not-a-row"}, {"fingerprint", "x"}, {"message", "m"}});
  // The trigger fires on the fourth record, after three good ones. RAISE(ABORT) undoes the failing
  // INSERT alone, so those three rows vanish only if the flush rolls back its whole transaction.
  exec("CREATE TRIGGER refuse_crash BEFORE INSERT ON feedback WHEN NEW.id = 'not-a-row' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_TRUE(call("flushPendingCrashes", Json::array({refused})).contains("error"));
  EXPECT_EQ(crashRows().size(), 0u);
  exec("DROP TRIGGER refuse_crash");

  EXPECT_EQ(ok("flushPendingCrashes", Json::array({records})), 3);
  // The same records again (a key that could not be removed, a second tab): nothing doubles.
  EXPECT_EQ(ok("flushPendingCrashes", Json::array({records})), 0);
  Json stored = crashRows();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["content"],
            "[QUEUED CRASH] [OSTRA] FATAL: Early 0\n\nStack:\nat boot\n\nUA: UA/1\nURL: https://app.example/");
  // Queued crashes keep the time they happened, not the time of the flush, so both dates come from
  // the record.
  EXPECT_EQ(stored[0]["created_at"], "2026-12-16T06:00:00.000Z");
  EXPECT_EQ(stored[0]["last_occurred_at"], "2026-12-16T06:00:00.000Z");
  EXPECT_EQ(stored[2]["fingerprint"], "|Early 2|at boot");
}

TEST_F(CrashLog, FlushAppliesTheLimits) {
  std::string huge(9000, 'y');
  Json record{{"message", huge}, {"stack", huge}, {"fingerprint", std::string(300, 'f')}, {"platform", "web"}};
  ok("flushPendingCrashes", Json::array({Json::array({record})}));
  Json stored = crashRows()[0];
  EXPECT_EQ(stored["fingerprint"].get<std::string>().size(), 255u);
  std::string content = stored["content"];
  EXPECT_EQ(content.rfind("[QUEUED CRASH] [WEB] " + std::string(2000, 'y') + "\xE2\x80\xA6[truncated]", 0), 0u);
  // The stack's limit includes the marker, 7988 + 12 = 8000 units, while the message above keeps
  // its full 2000 and gets the marker on top.
  EXPECT_NE(content.find("Stack:\n" + std::string(7988, 'y') + "\xE2\x80\xA6[truncated]\n"), std::string::npos);
}

// A crash row also has type 'bug', so a check on the type alone would report it as user feedback.
TEST_F(CrashLog, OnlyUserFeedbackCountsAsPendingNonCrashFeedback) {
  ok("logCrash", crashArgs("Boom"));
  EXPECT_EQ(ok("hasPendingNonCrashFeedback", Json::array()), false);
  ok("insert", Json::array({"feedback", {{"type", "bug"}, {"content", "The till froze"}}}));
  EXPECT_EQ(ok("hasPendingNonCrashFeedback", Json::array()), true);
}

TEST_F(CrashLog, ThePendingCountLeavesOutCrashReportsButCountsUserFeedback) {
  ok("logCrash", crashArgs("Boom"));
  EXPECT_EQ(ok("getSyncQueueCount", Json::array()), 0);
  auto count = [&] { return ok("getSyncQueueCount", Json::array()).get<int>(); };
  auto queued = [&](const char* table) {
    return rows(std::string("SELECT count(*) AS n FROM _sync_queue WHERE table_name = '") + table + "'")[0]["n"].get<int>();
  };
  ok("insert", Json::array({"feedback", {{"type", "general"}, {"content", "Great till"}}}));
  ok("insert", Json::array({"feedback", {{"type", "bug"}, {"content", "The till froze"}}}));
  // Two user notes count; the crash row queued beside them does not.
  EXPECT_EQ(queued("feedback"), 3);
  // Inserts can queue audit rows of their own, so their number is read from the queue table
  // instead of being fixed here.
  EXPECT_EQ(count(), 2 + queued("audit_logs"));
  ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  EXPECT_EQ(count(), 3 + queued("audit_logs"));
}

TEST_F(CrashLog, TheFingerprintLookupUsesItsIndex) {
  Json plan = rows("EXPLAIN QUERY PLAN SELECT id FROM feedback WHERE type = 'bug' AND fingerprint = 'x' AND _synced = 0");
  EXPECT_NE(plan.dump().find("idx_feedback_fingerprint"), std::string::npos) << plan.dump();
}

TEST(CrashLimits, CutsCountUtf16UnitsAndNeverSplitACharacter) {
  using namespace core::crash;
  EXPECT_EQ(jsLength("a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"), 5u);  // a é … 😀 (two units)
  EXPECT_EQ(truncateForLog("short", 10), "short");
  // truncateForLog adds its marker beyond the limit, so this result has 3 + 12 = 15 units.
  // truncateToLimit below counts what it adds and returns exactly 20.
  EXPECT_EQ(truncateForLog("abcdef", 3), "abc\xE2\x80\xA6[truncated]");
  EXPECT_EQ(jsLength(truncateToLimit(std::string(50, 'z'), 20)), 20u);
  // Each emoji takes two units, so a limit of 3 falls inside the second one. It is dropped whole,
  // which leaves 2 units.
  EXPECT_EQ(jsPrefix("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3), "\xF0\x9F\x98\x80");
}

// The rows are written with plain SQL, past the core's own insert, so they have chosen versions
// and leave nothing in the sync queue.
class Telemetry : public coretest::CoreOnFile {
 protected:
  void SetUp() override {
    CoreOnFile::SetUp();
    exec("INSERT INTO products (id, name, store_id, _version) VALUES ('p1', 'a', ?, 1), ('p2', 'b', ?, 2), ('p3', 'c', 'other', 1)",
         Json::array({kStore, kStore}));
    // b1 and b2 count for the store. b3 is deleted and b4 belongs to a product of another store,
    // so both must stay out of the sums.
    exec("INSERT INTO stock_batches (id, product_id, quantity, cost_price, _deleted) VALUES "
         "('b1', 'p1', 4, 2.5, 0), ('b2', 'p2', 3, NULL, 0), ('b3', 'p1', 10, 1, 1), ('b4', 'p3', 7, 1, 0)");
  }
};

TEST_F(Telemetry, StockFingerprintSumsTheStoresLiveBatches) {
  EXPECT_EQ(ok("buildStockFingerprint", Json::array({nullptr})), nullptr);
  // The quantity is 4 + 3 = 7. The value is 4 x 2.5 = 10, since the batch with a NULL cost price
  // adds nothing to it but still counts as a batch.
  EXPECT_EQ(ok("buildStockFingerprint", Json::array({kStore})),
            (Json{{"batch_count", 2}, {"quantity_sum", 7}, {"value_sum", 10.0}}));
}

TEST_F(Telemetry, TableFingerprintCountsRowsVersionsAndQueueAndWaitsFifteenMinutes) {
  ok("insert", Json::array({"customers", {{"first_name", "Ada"}}}));
  Json built = ok("buildTableFingerprint", Json::array({kStore}));
  ASSERT_TRUE(built.is_object()) << built.dump();
  Json byTable = Json::object();
  for (const Json& entry : built["tables"]) byTable[entry["t"].get<std::string>()] = entry;
  EXPECT_FALSE(byTable.contains("audit_logs"));
  // Two products belong to the store, and their versions 1 and 2 add up to 3. None of them is
  // queued, while the customer went through the core's insert and is.
  EXPECT_EQ(byTable["products"], (Json{{"t", "products"}, {"r", 2}, {"v", 3}, {"p", 0}}));
  EXPECT_EQ(byTable["customers"], (Json{{"t", "customers"}, {"r", 1}, {"v", 1}, {"p", 1}}));

  // Fifteen minutes are 900000 ms: one millisecond less gives null, the full span gives a report.
  // The refused call at 899999 does not restart the wait.
  clock_.advance(899999);
  EXPECT_EQ(ok("buildTableFingerprint", Json::array({kStore})), nullptr);
  clock_.advance(1);
  EXPECT_TRUE(ok("buildTableFingerprint", Json::array({kStore})).is_object());
}

TEST_F(Telemetry, QueueStateReportsDepthAgeAndStuckRowsWithTheirReasons) {
  EXPECT_EQ(ok("buildQueueStateReport", Json::array({kStore, Json::object()})),
            (Json{{"queue_depth", 0}, {"oldest_queued_seconds", nullptr}, {"delivered_ages", Json::object()}, {"stuck", Json::array()}}));
  // The retry counts 7, 5 and 4 lie around the limit for stuck rows: 5 is reported and 4 is not,
  // though all three rows count in the depth.
  exec("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, last_error) VALUES "
       "('sales', 's1', 'INSERT', '{}', '2026-12-16T07:25:00.623Z', 7, '[REPORTED] version_conflict'), "
       "('sales', 's2', 'INSERT', '{}', '2026-12-16T07:25:30.000Z', 5, 'SQLSTATE[23000]: boom'), "
       "('sales', 's3', 'INSERT', '{}', '2026-12-16T07:25:31.000Z', 4, 'forbidden')");
  Json report = ok("buildQueueStateReport", Json::array({kStore, Json{{"lt_1m", 3}}}));
  EXPECT_EQ(report["queue_depth"], 3);
  EXPECT_EQ(report["oldest_queued_seconds"], 40);  // 39.5 s rounds up
  EXPECT_EQ(report["delivered_ages"], (Json{{"lt_1m", 3}}));
  EXPECT_EQ(report["stuck"], (Json::array({Json{{"table_name", "sales"}, {"record_id", "s1"}, {"attempts", 7}, {"reason", "version_conflict"}},
                                           Json{{"table_name", "sales"}, {"record_id", "s2"}, {"attempts", 5}, {"reason", "server_error"}}})));
}

// Known codes match by exact case, so 'Forbidden' becomes other. The [REPORTED] prefix and
// surrounding spaces are dropped first, and database errors of several wordings share
// server_error.
TEST(Canonicalise, ReasonTable) {
  // Json::array is needed here: a plain braced list of string pairs would become an object, and
  // item[0] would no longer reach the input.
  core::Json cases = core::Json::array({
      {"forbidden", "forbidden"},
      {"[REPORTED]  version_conflict  ", "version_conflict"},
      {"schema_mismatch", "schema_mismatch"},
      {"SQLSTATE[23000]: Integrity", "server_error"},
      {"Duplicate entry 'x' for key", "server_error"},
      {"NOT NULL CONSTRAINT failed", "server_error"},
      {"Forbidden", "other"},
      {"", "other"},
  });
  auto environment = coretest::fixedEnvironment();
  auto core = coretest::memoryCore(environment);
  for (const auto& item : cases)
    EXPECT_EQ(core->call("canonicaliseReason", core::Json::array({item[0]}))["result"], item[1]) << item[0];
}

// A product without a store takes one only if its evidence agrees. For lone, a batch and a
// movement both name store-two; split has batches in two different stores, and bare has no
// evidence, so both stay without a store.
TEST_F(Telemetry, StorelessProductGetsTheOneStoreItsEvidenceNames) {
  exec("INSERT INTO stores (id, name) VALUES ('store-two', 'Two')");
  ok("setActiveStoreId", Json::array({nullptr}));
  std::string lone = ok("insert", Json::array({"products", {{"name", "lone"}}}));
  std::string split = ok("insert", Json::array({"products", {{"name", "split"}}}));
  std::string bare = ok("insert", Json::array({"products", {{"name", "bare"}}}));
  exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('e1', ?, 1, 'store-two'), ('e2', ?, 1, ?), "
       "('e3', ?, 1, 'store-two')",
       Json::array({lone, split, kStore, split}));
  exec("INSERT INTO stock_movements (id, product_id, quantity, movement_type, store_id) VALUES ('m1', ?, 1, 'purchase', 'store-two')",
       Json::array({lone}));

  EXPECT_EQ(ok("attributeStorelessProductsFromEvidence", Json::array()), 1);
  EXPECT_EQ(row("products", lone)["store_id"], "store-two");
  EXPECT_TRUE(row("products", split)["store_id"].is_null());
  EXPECT_TRUE(row("products", bare)["store_id"].is_null());
  // The queued payload must carry the store as well, or the sync would send the product without
  // one.
  Json payload = Json::parse(queueFor(lone)[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["store_id"], "store-two");
  EXPECT_EQ(ok("attributeStorelessProductsFromEvidence", Json::array()), 0);
}

// The batch names a single store, which would be enough evidence in the test above. The difference
// is that no second row is added to stores, and then the product is not touched.
TEST_F(Telemetry, OneStoreDeviceIsLeftAlone) {
  ok("setActiveStoreId", Json::array({nullptr}));
  std::string lone = ok("insert", Json::array({"products", {{"name", "lone"}}}));
  // Forces the column to NULL, so the test does not depend on what insert fills in when no store
  // is active.
  exec("UPDATE products SET store_id = NULL WHERE id = ?", Json::array({lone}));
  exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES ('e1', ?, 1, ?)", Json::array({lone, kStore}));
  EXPECT_EQ(ok("attributeStorelessProductsFromEvidence", Json::array()), 0);
}

}  // namespace
